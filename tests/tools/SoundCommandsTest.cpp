/*
 * Runs the command-line tool's new, recall and vary commands end to end through the fixture's kivo
 * runner. It rebuilds what each run should have produced from the same libraries (the sound
 * generator, the melody and groove generators, drum rendering and loudness metering). It then
 * compares the written files, the summary lines and the stored identity against them. The identity
 * file is shared state: storeKey writes a fixed key before most tests so codes repeat, and
 * storedIdentity rereads it after each run to see how the counters moved. Later tests cover
 * failing runs, damaged identity files, a restored old identity and leftover temporary files.
 */
#include "ToolTest.h"

#include "kivo/cli/Options.h"
#include "kivo/cli/Text.h"
#include "kivo/render/SoundFolder.h"

#include "generator/Identity.h"
#include "generator/SoundGenerator.h"
#include "library/SoundLibrary.h"
#include "seed/UserDna.h"
#include "patterns/DrumKit.h"
#include "patterns/DrumRender.h"
#include "patterns/DrumVoices.h"
#include "patterns/Groove.h"
#include "patterns/MidiFile.h"
#include "patterns/TechnoMelody.h"
#include "sound/Loudness.h"
#include "sound/ReferencePhrase.h"
#include "sound/SoundRecipe.h"

#include <set>
#include <cmath>
#include <unistd.h>
#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>
#include <sys/stat.h>

namespace kivo::tool::test
{
namespace
{

namespace fs = std::filesystem;

// The load result is ignored; callers judge what was read from the fields, chiefly hasKey.
Identity storedIdentity()
{
    Identity identity;
    identity.load();
    return identity;
}

/** The value printed on the summary line that starts with `label`. */
std::string summaryValue (const std::string& summary, const std::string& label)
{
    // Finds the first place the label appears followed by a space; the value runs from the next
    // non-space to the end of that line. For a line "tempo    124", asking for "tempo" gives
    // "124". A missing label gives an empty string.
    const auto at = summary.find (label + " ");
    if (at == std::string::npos)
        return {};
    const auto start = summary.find_first_not_of (' ', at + label.size());
    return summary.substr (start, summary.find ('\n', start) - start);
}

std::vector<std::string> soundLayout()
{
    // Sorted so it lines up with a sorted folder listing: four top-level files, the kit folder,
    // and one WAV per drum voice named after the voice.
    std::vector<std::string> layout { "drums.mid", "kit", "melody.mid", "patch.txt", "preview.wav" };
    for (int voice = 0; voice < numDrumVoices; ++voice)
        layout.push_back (std::string ("kit/") + drumName (voice) + ".wav");
    std::sort (layout.begin(), layout.end());
    return layout;
}

std::vector<int> noteNumbers (const juce::MidiFile& midi, int channel)
{
    // Gathers note-on pitches on one channel over all tracks, in event order. juce numbers
    // channels from 1, which is why drums are read at gmDrumChannel + 1.
    std::vector<int> numbers;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* event : *midi.getTrack (t))
            if (event->message.isNoteOn() && event->message.getChannel() == channel)
                numbers.push_back (event->message.getNoteNumber());
    return numbers;
}

/** The tick of the end of the (only) track, where a DAW ends the clip. */
double trackEnd (const juce::MidiFile& midi)
{
    const auto* track = midi.getTrack (0);
    // Gives -1 when there is no track, no events, or the last event is not end-of-track, so each
    // of those fails the four-bar checks.
    if (track == nullptr || track->getNumEvents() == 0)
        return -1.0;
    const auto& last = track->getEventPointer (track->getNumEvents() - 1)->message;
    return last.isEndOfTrackMetaEvent() ? last.getTimeStamp() : -1.0;
}

/** The summary's loudness and true peak lines show the sound's reading, to a tenth, with their units. */
void expectLevels (const std::string& summary, const Sound& sound)
{
    // Each value must end in its unit and have exactly one digit after the point: "-14.0" has size
    // 5 with the point at 3, a difference of 2. The 0.05 tolerance allows for rounding to a tenth.
    struct Line { const char* label; double value; const char* unit; };
    for (const auto& line : { Line { "loudness", sound.loudness, " LUFS" }, Line { "true peak", sound.truePeak, " dBTP" } })
    {
        const auto text = summaryValue (summary, line.label);
        ASSERT_GT (text.size(), std::strlen (line.unit)) << line.label;
        EXPECT_EQ (text.substr (text.size() - std::strlen (line.unit)), line.unit) << text;
        const auto number = text.substr (0, text.size() - std::strlen (line.unit));
        EXPECT_EQ (number.size() - number.find ('.'), 2u) << "one decimal: " << text;
        EXPECT_NEAR (std::stod (number), line.value, 0.05 + 1e-9) << text;
    }
    // The sound's own measured true peak, not just the printed one, must sit at or below -1 dBTP.
    EXPECT_LE (sound.truePeak, -1.0);
}

/** An identity with a fixed key, so that every run of the tests hears the same sounds. */
void storeKey (const std::string& text)
{
    Identity identity;
    // A key made from a fixed text gives the same codes on every run; save must succeed or the
    // test stops there.
    identity.key = UserKey::fromString (text);
    identity.hasKey = true;
    ASSERT_TRUE (identity.save());
}

using SoundCommands = ToolTest;

TEST_F (SoundCommands, FirstUseMakesAKeyThatLaterSoundsKeep)
{
    const auto out = path ("sounds");
    const auto first = kivo ({ "new", "--category", "stab", "--out", out });
    ASSERT_EQ (first.status, 0) << first.err;
    const auto identity = storedIdentity();
    ASSERT_TRUE (identity.hasKey);
    EXPECT_FALSE (identity.key.isZero());
    struct stat info {};
    ASSERT_EQ (::stat (Identity::file().c_str(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u) << "the file holds the key";

    const auto second = kivo ({ "new", "--category", "stab", "--out", out });
    EXPECT_EQ (storedIdentity().key, identity.key);
    EXPECT_EQ (summaryValue (second.out, "sound"), SoundGenerator (identity.key).makeCode (1));
}

TEST_F (SoundCommands, NewMakesTheSoundFolderFromTheIdentityAsThePluginDoes)
{
    storeKey ("kivo tool test");
    const auto out = path ("sounds");
    // Category "-1" is accepted as an argument, and the same -1 is passed when the expected sound
    // is rebuilt below.
    const auto run = kivo ({ "new", "--category", "-1", "--style", "dub", "--out", out });
    ASSERT_EQ (run.status, 0) << run.err;
    // The runner's stderr is not a terminal, so no progress text may appear.
    EXPECT_EQ (run.err, "") << "no progress line off a terminal";

    // One sound code and one melody counter were taken.
    const auto identity = storedIdentity();
    EXPECT_EQ (identity.sounds, 1);
    EXPECT_EQ (identity.melodies, 1);

    const SoundGenerator generator (identity.key);
    const auto code = generator.makeCode (0);
    EXPECT_EQ (summaryValue (run.out, "sound"), code);
    const fs::path sound = out + "/" + code;
    std::vector<std::string> expectedLayout { code };
    for (const auto& file : soundLayout())
        expectedLayout.push_back (code + "/" + file);
    // The listing must hold the code's folder and exactly the layout inside it, which also shows
    // no staging folder survived.
    EXPECT_EQ (listing (out), expectedLayout) << "the sound's files and no staging folder";

    // The recipe's sound: the generator's patch, levelled.
    const auto made = recalledSound (generator, code, -1, 1, 0);
    const auto& patch = made.patch;
    // The patch written must match the rebuilt sound's serialization byte for byte.
    EXPECT_EQ (readText (sound / "patch.txt"), patch.serialize());

    // The summary shows, in its place among the lines it always had, the level the sound was set to.
    std::vector<std::string> labels;
    std::istringstream summary (run.out);
    for (std::string line; std::getline (summary, line);)
        labels.push_back (line.substr (0, line.find ("  ")));
    const std::vector<std::string> expectedLabels { "sound", "category", "style", "character", "key", "tempo",
                                                    "loudness", "true peak", "folder", "files", "recall" };
    EXPECT_EQ (labels, expectedLabels);
    expectLevels (run.out, made);

    // Rebuilt from the key, the code and melody counter 0; its key name, pitches on channel 1 and
    // tempo must all match what was written.
    const auto melody = generateTechnoMelody (melodySeed (identity.key, code, 0), patch.category, patch.style, -1, -1, 0.0f);
    EXPECT_EQ (summaryValue (run.out, "key"), melody.keyName());
    EXPECT_NE (run.out.find (SoundGenerator::characterName (SoundGenerator::characterOf (patch))), std::string::npos);

    juce::MidiFile midi;
    ASSERT_TRUE (readMidi (sound / "melody.mid", midi));
    std::vector<int> expectedPitches;
    for (const auto& note : melody.notes)
        expectedPitches.push_back (note.pitch);
    EXPECT_EQ (noteNumbers (midi, 1), expectedPitches);
    juce::MidiMessageSequence tempos;
    midi.findAllTempoEvents (tempos);
    ASSERT_GT (tempos.getNumEvents(), 0);
    // A tempo event stores seconds per quarter note; 60 divided by it is BPM, e.g. 0.5 s gives
    // 120.
    EXPECT_NEAR (60.0 / tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), melody.bpm, 1e-3);

    // Four bars of four beats at 96 ticks per quarter is 1536 ticks; the end-of-track event must
    // fall exactly there.
    constexpr double fourBars = 4 * 4 * 96;
    EXPECT_EQ (trackEnd (midi), fourBars) << "melody.mid is a four-bar loop";

    ASSERT_TRUE (readMidi (sound / "drums.mid", midi));
    const auto groove = generateGroove (identity.key, code, patch.style);
    std::vector<int> expectedDrums;
    for (const auto& hit : groove.hits)
        expectedDrums.push_back (drumGmNote (hit.voice));
    EXPECT_EQ (noteNumbers (midi, gmDrumChannel + 1), expectedDrums);
    EXPECT_EQ (trackEnd (midi), fourBars) << "drums.mid is a four-bar loop";
    const auto drums = readText (sound / "drums.mid");
    // Comparing the bytes with drumsToLoopMidi at the melody's tempo checks event timing as well
    // as notes.
    EXPECT_EQ (std::vector<std::uint8_t> (drums.begin(), drums.end()), drumsToLoopMidi (groove, melody.bpm))
        << "swung as the preview plays it";

    const auto preview = readWav (sound / "preview.wav");
    EXPECT_EQ (preview.sampleRate, 48000.0);
    EXPECT_EQ (preview.numChannels, 2);
    EXPECT_EQ (preview.bitsPerSample, 24);
    // Two four-bar loops take 2 × 16 × 60 / bpm seconds, e.g. 16 s at 120 BPM; the preview must
    // run past that at 48 kHz.
    const double loopsSeconds = 2 * 4 * 4 * 60.0 / melody.bpm;
    EXPECT_GT (preview.audio.getNumSamples(), loopsSeconds * 48000) << "two loops and the tails";
    const float peak = peakOf (preview.audio);
    EXPECT_TRUE (std::isfinite (peak));
    EXPECT_GT (peak, 0.05f) << "audible";
    EXPECT_LE (peak, 0.9801f) << "peak-safe";
    // The synth is heard beside the drums: take the best-fitting share of the groove alone out of the
    // preview, and a good part of the preview's energy must remain.
    const auto kit = generateKitSeeded (kitSeed (identity.key, code), UserDna::fromKey (identity.key).brightness,
                                        48000.0f, patch.style, true, currentKitVersion);
    // The drums alone are rendered from the same kit and groove at the preview's length, for
    // comparison sample by sample.
    std::vector<float> left ((std::size_t) preview.audio.getNumSamples()), right (left.size());
    renderDrums (kit, generateGroove (identity.key, code, patch.style), melody.bpm, 48000.0f, 2, left, right);
    // Least squares over both channels: the best gain for the drums is cross / drumsEnergy, and
    // the energy they can explain is cross² / drumsEnergy. What is left must exceed 5% of the
    // preview's energy, so a preview that was 97% drums would fail.
    double cross = 0.0, drumsEnergy = 0.0, previewEnergy = 0.0;
    for (std::size_t i = 0; i < left.size(); ++i)
        for (const auto& [drum, channel] : { std::pair { left[i], 0 }, std::pair { right[i], 1 } })
        {
            const double sample = preview.audio.getSample (channel, (int) i);
            cross += sample * drum;
            drumsEnergy += (double) drum * drum;
            previewEnergy += sample * sample;
        }
    const double residual = previewEnergy - cross * cross / drumsEnergy;
    EXPECT_GT (residual / previewEnergy, 0.05) << "the melody is part of the preview";

    // Measured as a producer's meter would: the preview plays at its loudness (or lower, held by its true
    // peak), and the groove in it sits its balance under the synth.
    const float drumGain = (float) (cross / drumsEnergy);
    StereoAudio heard, drumsHeard, synthHeard;
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            const float sample = preview.audio.getSample ((int) c, (int) i);
            const float drum = drumGain * (c == 0 ? left[i] : right[i]);
            heard[c].push_back (sample);
            drumsHeard[c].push_back (drum);
            synthHeard[c].push_back (sample - drum);
        }
    const auto level = measureLoudness (heard[0], heard[1], 48000.0f);
    EXPECT_LE (level.truePeak, truePeakCeiling + 0.01);
    // It passes if integrated loudness is within 0.1 of previewLoudness. A quieter preview also
    // passes if its true peak is within 0.1 of the ceiling, showing the peak limit held it down.
    EXPECT_TRUE (std::abs (level.loudness - previewLoudness) < 0.1
                 || (level.loudness < previewLoudness && level.truePeak > truePeakCeiling - 0.1))
        << level.loudness << " LUFS, " << level.truePeak << " dBTP";
    // The drums' loudness minus the synth's must equal previewDrumBalance within 0.3.
    EXPECT_NEAR (measureIntegratedLoudness (drumsHeard[0], drumsHeard[1], 48000.0f)
                     - measureIntegratedLoudness (synthHeard[0], synthHeard[1], 48000.0f),
                 previewDrumBalance, 0.3);

    // Each kit voice is a mono, 24-bit, 48 kHz WAV that is audible (above 0.01) and within full
    // scale.
    for (int voice = 0; voice < numDrumVoices; ++voice)
    {
        const auto wav = readWav (sound / "kit" / (std::string (drumName (voice)) + ".wav"));
        EXPECT_EQ (wav.sampleRate, 48000.0);
        EXPECT_EQ (wav.numChannels, 1);
        EXPECT_EQ (wav.bitsPerSample, 24);
        const float voicePeak = peakOf (wav.audio);
        EXPECT_TRUE (std::isfinite (voicePeak) && voicePeak > 0.01f && voicePeak <= 1.0f) << drumName (voice);
    }
}

TEST_F (SoundCommands, CountersAdvanceByOneAndRecallRebuildsTheSamePatch)
{
    storeKey ("kivo tool test");
    const auto out = path ("sounds");
    // Two identical runs take counters 0 and 1 for both sounds and melodies, so the second summary
    // shows makeCode(1).
    ASSERT_EQ (kivo ({ "new", "--category", "bass", "--style", "raw", "--out", out }).status, 0);
    const auto second = kivo ({ "new", "--category", "bass", "--style", "raw", "--out", out });
    ASSERT_EQ (second.status, 0) << second.err;

    auto identity = storedIdentity();
    EXPECT_EQ (identity.sounds, 2);
    EXPECT_EQ (identity.melodies, 2);
    const SoundGenerator generator (identity.key);
    const auto code = generator.makeCode (1);
    EXPECT_EQ (summaryValue (second.out, "sound"), code);

    // The counters are the plug-in's: a sound taken there is skipped here.
    identity.takeCounters (true);
    const auto third = kivo ({ "new", "--category", "bass", "--style", "raw", "--out", out });
    EXPECT_EQ (summaryValue (third.out, "sound"), generator.makeCode (3));
    EXPECT_EQ (storedIdentity().sounds, 4);

    // The summary names the recall command; run it into another folder after "losing" the sound.
    const auto recall = summaryValue (second.out, "recall");
    // The recall command carries melody counter 1, the counter the second sound took.
    EXPECT_EQ (recall, "kivo recall " + code + " --category bass --style raw --melody-counter 1");
    const auto again = kivo ({ "recall", code, "--category", "bass", "--style", "raw", "--melody-counter", "1",
                               "--out", path ("recalled") });
    ASSERT_EQ (again.status, 0) << again.err;
    // Files are compared byte for byte, the preview WAV included, so the rebuild must be fully
    // deterministic.
    for (const auto* file : { "patch.txt", "melody.mid", "drums.mid", "kit/Kick.wav", "preview.wav" })
        EXPECT_EQ (readText (path ("recalled/" + code + "/") + file), readText (out + "/" + code + "/" + file)) << file;
    EXPECT_EQ (storedIdentity().sounds, 4) << "recall takes no code";

    // Recalling into a folder that holds the sound already leaves it alone, and says how to replace it.
    const auto before = readText (out + "/" + code + "/patch.txt");
    // A file of the user's own marks the folder, showing afterwards whether --force replaced the
    // whole folder or only its files.
    writeText (out + "/" + code + "/mix notes.txt", "the user's own file");
    const auto clash = kivo ({ "recall", code, "--category", "bass", "--style", "raw", "--out", out });
    EXPECT_EQ (clash.status, 1);
    EXPECT_EQ (clash.err, "kivo: '" + out + "/" + code + "' already exists; --force replaces it\n");
    EXPECT_EQ (readText (out + "/" + code + "/patch.txt"), before);
    // Three sound folders (codes 0, 1 and 3) each count as their layout plus the folder, 3 × size
    // + 3, and the user's file makes it + 4.
    EXPECT_EQ (listing (out).size(), 3 * soundLayout().size() + 4) << "no staging folder left";

    // With --force the folder is the recalled sound's, exactly, and nothing else is left behind.
    const auto forced = kivo ({ "recall", code, "--category", "bass", "--style", "raw", "--out", out, "--force" });
    ASSERT_EQ (forced.status, 0) << forced.err;
    // Replacing rebuilds the same patch, so its text is unchanged, while the user's file is gone
    // and the count drops back to 3 × size + 3.
    EXPECT_EQ (readText (out + "/" + code + "/patch.txt"), before);
    EXPECT_FALSE (std::filesystem::exists (out + "/" + code + "/mix notes.txt"));
    EXPECT_EQ (listing (out).size(), 3 * soundLayout().size() + 3) << "the old folder or a staging folder left";
}

TEST_F (SoundCommands, ARandomStyleIsDrawnForEachCodeAndTheRecallNamesIt)
{
    // A batch of default sounds all came out Deep; with --style random each code draws its own, and
    // the sound is the one the drawn style gives that code.
    storeKey ("kivo tool test");
    // Styles are drawn from each code itself; twelve codes must produce at least three different
    // styles.
    const SoundGenerator generator (storedIdentity().key);
    std::set<int> drawn;
    for (std::uint64_t counter = 0; counter < 12; ++counter)
        drawn.insert (generator.drawStyle (generator.makeCode (counter)));
    EXPECT_GE (drawn.size(), 3u) << "twelve codes, hardly any style";

    const auto out = path ("sounds");
    // "Random" is accepted in any case; the style drawn for the new code appears lower-cased in
    // the style line and in the recall command.
    const auto made = kivo ({ "new", "--style", "Random", "--category", "stab", "--out", out });
    ASSERT_EQ (made.status, 0) << made.err;
    const auto code = summaryValue (made.out, "sound");
    const std::string style = lowerCase (styleName (generator.drawStyle (code)));
    EXPECT_EQ (lowerCase (summaryValue (made.out, "style")), style);
    EXPECT_EQ (summaryValue (made.out, "recall"), "kivo recall " + code + " --category stab --style " + style + " --melody-counter 0");

    const auto again = kivo ({ "recall", code, "--category", "stab", "--style", style, "--melody-counter", "0", "--out", path ("again") });
    ASSERT_EQ (again.status, 0) << again.err;
    EXPECT_EQ (readText (path ("again/" + code + "/patch.txt")), readText (out + "/" + code + "/patch.txt"));

    // Only a new sound leaves its style to chance: a recall must name the one it was made in.
    EXPECT_EQ (kivo ({ "recall", code, "--style", "random", "--out", path ("third") }).status, 2);
}

TEST_F (SoundCommands, VaryTakesACodeButNoMelodyCounterAndMutatesThePatch)
{
    storeKey ("kivo tool test");
    const auto out = path ("sounds");
    ASSERT_EQ (kivo ({ "new", "--out", out }).status, 0);
    auto identity = storedIdentity();
    const SoundGenerator generator (identity.key);
    const auto parentCode = generator.makeCode (0);
    const auto parentFile = out + "/" + parentCode + "/patch.txt";

    // vary takes the path of a parent's patch.txt. It takes the next sound code (sounds becomes 2)
    // but leaves the melody counter at 1.
    const auto run = kivo ({ "vary", parentFile, "--out", out });
    ASSERT_EQ (run.status, 0) << run.err;
    identity = storedIdentity();
    EXPECT_EQ (identity.sounds, 2);
    EXPECT_EQ (identity.melodies, 1) << "More Like This takes no melody counter";

    const auto code = generator.makeCode (1);
    EXPECT_EQ (summaryValue (run.out, "parent"), parentCode);
    // The generator's variation, levelled as a new sound is.
    const auto expected = variedSound (generator, Patch::deserialize (readText (parentFile)), { code, 1, 1, true });
    // The child's patch must match the generator's variation of the parent, and its folder must
    // have the full layout.
    EXPECT_EQ (readText (out + "/" + code + "/patch.txt"), expected.patch.serialize());
    EXPECT_EQ (listing (out + "/" + code), soundLayout());
    expectLevels (run.out, expected);
}

TEST_F (SoundCommands, FailuresLeaveNoFilesAndTakeNoCode)
{
    // A file named blocker makes any output under it fail with status 1. notes.txt does not parse
    // as a patch (status 2), while the one-line patch.txt parses, so its case fails only when
    // writing.
    writeText (path ("blocker"), "a file where a folder should be");
    writeText (path ("notes.txt"), "hello\nthis is no patch\n");
    writeText (path ("patch.txt"), "cutoff=500\n");

    struct Case
    {
        std::vector<std::string> arguments;
        int status;
    };
    // Status 2 is used for rejected arguments: unknown category or style, a bad code, a short key,
    // a negative counter, a missing value, or recall with no stored key. Status 1 is used for file
    // system failures.
    const Case cases[] {
        { { "new", "--category", "drone" }, 2 },
        { { "new", "--style", "polka" }, 2 },
        { { "new", "--out", path ("blocker/sounds") }, 1 },
        { { "new", "--out", path ("blocker") }, 1 },
        { { "vary", path ("missing.txt"), "--out", path ("sounds") }, 1 },
        { { "vary", path ("sounds"), "--out", path ("out") }, 1 },
        { { "vary", path ("notes.txt"), "--out", path ("sounds") }, 2 },
        { { "vary", path ("patch.txt"), "--out", path ("blocker/x") }, 1 },
        { { "recall", "../../../etc", "--out", path ("sounds") }, 2 },
        { { "recall", "AB23CDE45", "--key", "00", "--out", path ("sounds") }, 2 },
        { { "recall", "AB23CDE45", "--melody-counter", "-2", "--out", path ("sounds") }, 2 },
        { { "recall", "AB23CDE45", "--out", path ("sounds") }, 2 }, // no key in the identity yet
        { { "new", "--out" }, 2 },
    };
    // Every run must leave the fixture's folder exactly as it was, print nothing on stdout and
    // exactly one line on stderr.
    const auto before = listing (folder);
    for (const auto& c : cases)
    {
        const auto run = kivo (c.arguments);
        SCOPED_TRACE (c.arguments[0] + " " + c.arguments[1]);
        EXPECT_EQ (run.status, c.status) << run.err;
        EXPECT_EQ (run.out, "");
        EXPECT_EQ (run.err.find ('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_EQ (listing (folder), before);
    }
    // No identity file exists afterwards, so no case got as far as making a key or taking a code.
    EXPECT_FALSE (fs::exists (Identity::file())) << "no key made, no code taken";
}

TEST_F (SoundCommands, AnIdentityThatCannotBeSavedStopsNewBeforeAnythingIsWritten)
{
    // The config folder is a file: the key could never be kept, so each run would be someone else's sounds.
    fs::remove_all (path ("config"));
    // Removing the folder first lets writeText put a plain file at its path; afterwards no sounds
    // folder may exist, so the identity check runs before any output.
    writeText (path ("config"), "");
    const auto run = kivo ({ "new", "--out", path ("sounds") });
    EXPECT_EQ (run.status, 1);
    EXPECT_NE (run.err.find ("identity"), std::string::npos) << run.err;
    EXPECT_FALSE (fs::exists (path ("sounds")));
}

} // namespace
// The identity file holds the user's key: whatever state it is in, `kivo new` never writes a new key over
// it. What an editor does to it reads as the same key; a file that cannot be understood and holds no key
// is kept under another name before a new key is made; anything else refuses the run and keeps the file.
TEST_F (SoundCommands, TheIdentityFileIsNeverReplaced)
{
    const auto key = UserKey::fromString ("kivo identity test");
    const auto hex = key.toHex();
    const auto file = Identity::file();
    const auto synth = fs::path (file).parent_path();
    // A link pointing at itself cannot be opened, which stands in for an unreadable identity or
    // lock file.
    const auto selfLink = [&] (const fs::path& at) { fs::create_symlink (at, at); };
    std::string upperHex = hex;
    // An upper-case copy of the key, to check that reading ignores case.
    std::transform (hex.begin(), hex.end(), upperHex.begin(), [] (unsigned char c) { return (char) std::toupper (c); });
    // The lock file comes and goes with runs; everything else in the folder is the user's.
    const auto namesIn = [&synth]
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator (synth))
            if (entry.path().filename() != ".identidad.lock")
                names.push_back (entry.path().filename().string());
        std::sort (names.begin(), names.end());
        return names;
    };
    struct Case
    {
        const char* name;
        std::string text;
        std::function<void()> spoil;
        int status;
        /** What stderr must say; empty for nothing. */
        const char* says;
    };
    std::vector<Case> cases {
        { "byte-order mark", "\xEF\xBB\xBFkey=" + hex + "\r\nsounds=0\r\n", {}, 0, "" },
        { "line feeds, blanks, upper case", "key = " + upperHex + "\nsounds = 0\n", {}, 0, "" },
        { "63 digits", "key=" + hex.substr (1) + "\r\nsounds=0\r\n", {}, 0, "was kept as" },
        { "a space in the key", "key=" + hex.substr (0, 9) + " " + hex.substr (9) + "\r\n", {}, 0, "was kept as" },
        { "no key line", "sounds=3\r\nmelodies=3\r\n", {}, 0, "holds no key" },
        { "a counter that is no number", "key=" + hex + "\r\nsounds=abc\r\n", {}, 1, "line 2" },
        { "a counter below zero", "key=" + hex + "\r\nsounds=-3\r\n", {}, 1, "line 2" },
        { "a file no one can open", "", [&] { selfLink (file); }, 1, "symbolic links" },
        { "a lock no one can open", "key=" + hex + "\r\nsounds=0\r\n", [&] { selfLink (synth / ".identidad.lock"); }, 1,
          "cannot lock" },
    };
    // Mode 000 does not stop root from reading, so that case is added only for other users.
    if (::geteuid() != 0)
        cases.push_back ({ "mode 000", "key=" + hex + "\r\nsounds=0\r\n", [&] { fs::permissions (file, fs::perms::none); }, 1,
                           "Permission denied" });
    else
        std::cout << "[ note ] running as root, where mode 000 does not stop reading: the link and lock cases stand in\n";

    int runs = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from an empty identity folder and no library, so no key or recorded
        // code carries over from the case before.
        fs::remove_all (synth);
        fs::remove_all (SoundLibrary::defaultFile().parent_path());
        fs::create_directories (synth);
        if (! c.text.empty())
            writeText (file, c.text);
        if (c.spoil)
            c.spoil();
        const auto before = namesIn();

        // A fresh output folder per run keeps a sound from an earlier case from clashing.
        const auto run = kivo ({ "new", "--out", path ("sounds-" + std::to_string (++runs)) });
        EXPECT_EQ (run.status, c.status) << run.err;
        // An empty says means stderr must be empty; otherwise stderr must contain the phrase and
        // the identity file's path, on one line.
        if (*c.says == '\0')
            EXPECT_EQ (run.err, "");
        else
        {
            EXPECT_NE (run.err.find (c.says), std::string::npos) << run.err;
            EXPECT_NE (run.err.find (file), std::string::npos) << run.err;
            EXPECT_EQ (run.err.find ('\n'), run.err.size() - 1) << "one line: " << run.err;
        }

        if (c.status != 0)
        {
            EXPECT_EQ (namesIn(), before) << "nothing made, nothing moved";
            if (! c.text.empty())
            {
                // Read and write rights are given back so that a mode-000 file can be read and
                // compared.
                fs::permissions (file, fs::perms::owner_read | fs::perms::owner_write);
                EXPECT_EQ (readText (file), c.text) << "the file is left as it was";
            }
            continue;
        }

        const auto stored = storedIdentity();
        ASSERT_TRUE (stored.hasKey);
        // A leniently read file keeps its key, and the first sound is makeCode(0).
        if (*c.says == '\0')
        {
            EXPECT_EQ (stored.key, key) << "the same key, read leniently";
            EXPECT_EQ (summaryValue (run.out, "sound"), SoundGenerator (key).makeCode (0));
            continue;
        }
        // Exactly one file whose name begins "identidad.txt.damaged-" must exist; it must hold the
        // old text unchanged, and the error line must name it.
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator (synth))
            if (entry.path().filename().string().rfind ("identidad.txt.damaged-", 0) == 0)
                kept.push_back (entry.path());
        ASSERT_EQ (kept.size(), 1u);
        EXPECT_EQ (readText (kept[0]), c.text) << "the damaged file is kept byte for byte";
        EXPECT_NE (run.err.find (kept[0].string()), std::string::npos) << run.err;
    }
}

// The library knows every code it recorded: an identity file restored from an old copy (or a counter
// that went back) never hands out one of them again.
TEST_F (SoundCommands, ARestoredOldIdentityNeverHandsOutARecordedCode)
{
    storeKey ("kivo restored identity");
    // This copy is taken before any sound, so writing it back puts the sound counter at 0 again.
    const auto old = readText (Identity::file());
    const auto first = kivo ({ "new", "--out", path ("sounds") });
    ASSERT_EQ (first.status, 0) << first.err;
    const auto second = kivo ({ "new", "--out", path ("sounds") });
    ASSERT_EQ (second.status, 0) << second.err;

    writeText (Identity::file(), old);
    const auto again = kivo ({ "new", "--out", path ("sounds") });
    ASSERT_EQ (again.status, 0) << again.err;
    const SoundGenerator generator (storedIdentity().key);
    // The library has recorded counters 0 and 1, so the run skips them: the code is makeCode(2)
    // and the stored count becomes 3.
    EXPECT_EQ (summaryValue (again.out, "sound"), generator.makeCode (2));
    EXPECT_EQ (storedIdentity().sounds, 3);

    // Opened read-only; each of the three codes must be found with the counter that made it.
    const SoundLibrary library (SoundLibrary::defaultFile(), SoundLibrary::Access::read);
    for (int counter = 0; counter < 3; ++counter)
    {
        const auto row = library.find (generator.makeCode ((std::uint64_t) counter));
        ASSERT_TRUE (row) << counter;
        EXPECT_EQ (row->soundCounter, counter);
    }
}

// A run killed while it saved the identity leaves a temporary file that holds the key; the next run
// clears it.
TEST_F (SoundCommands, TemporaryIdentityFilesOfAKilledRunAreCleared)
{
    storeKey ("kivo leftover test");
    const auto synth = fs::path (Identity::file()).parent_path();
    // A leftover temporary file beside the identity holds a copy of the key; after one new run it
    // must be gone.
    const auto leftover = synth / ".identidad_temp00c0ffee00c0ffee.txt";
    writeText (leftover, readText (Identity::file()));
    const auto run = kivo ({ "new", "--out", path ("sounds") });
    ASSERT_EQ (run.status, 0) << run.err;
    EXPECT_FALSE (fs::exists (leftover));
}

} // namespace kivo::tool::test
