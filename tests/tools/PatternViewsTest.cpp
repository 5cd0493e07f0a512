/*
 * Runs the tool's pattern commands (melody, groove, midi, kit) through the ToolTest harness and
 * compares their stdout or written files with what the library builds directly from the same key,
 * code and options. Each test builds an argument list, calls kivo, asserts the exit status, then
 * rebuilds the expected pattern with generateTechnoMelody, generateGroove, the MIDI writers or
 * generateKitSeeded. The helpers notesOf, trackName and trackEnd read a written MIDI file back
 * into Note values, its name and its end tick, so files can be checked as a DAW would read them.
 * The later tests cover outputs that cannot be written, device nodes, pipes and links, and bad
 * arguments, each of which must leave the test folder as it was.
 */
#include "ToolTest.h"

#include "seed/UserDna.h"
#include "patterns/DrumKit.h"
#include "patterns/DrumVoices.h"
#include "patterns/Groove.h"
#include "patterns/MelodyText.h"
#include "patterns/MidiFile.h"
#include "patterns/TechnoMelody.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <fcntl.h>
#include <unistd.h>

namespace kivo::tool::test
{
namespace
{

// Shared by every test so that the tool and the expected patterns derive from the same code; the
// bad-argument cases change one character of it to get a code the tool refuses.
const std::string code = "KM45XYZ23";
// The key the tool gets from --key-text alice, rebuilt here so that the expected patterns use the
// same key.
const UserKey alice = UserKey::fromString ("alice");

/** The notes of one channel of a MIDI file, on the tool's grid of sixteenth-note steps. */
std::vector<Note> notesOf (juce::MidiFile midi, int channel)
{
    std::vector<Note> notes;
    // A positive time format is ticks per quarter note, and a step is a sixteenth, so a quarter of
    // that: at 96 ticks a quarter a step is 24 ticks, and a note-on at tick 72 lands on step 3.
    const double ticksPerStep = midi.getTimeFormat() / 4.0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        // A copy, because updateMatchedPairs changes the sequence and the file hands its tracks
        // out as const.
        juce::MidiMessageSequence track (*midi.getTrack (t));
        // Links each note-on to its note-off, so that noteOffObject gives the note's end.
        track.updateMatchedPairs();
        for (const auto* event : track)
            if (event->message.isNoteOn() && event->message.getChannel() == channel)
            {
                const double start = event->message.getTimeStamp();
                // A note-on with no matching note-off gets length zero.
                const double end = event->noteOffObject != nullptr ? event->noteOffObject->message.getTimeStamp() : start;
                // Start and length are rounded to the nearest step; notes from all tracks are
                // appended in track order, in the field order Note takes here: step, length, note
                // number, velocity.
                notes.push_back ({ (int) std::lround (start / ticksPerStep), (int) std::lround ((end - start) / ticksPerStep),
                                   event->message.getNoteNumber(), (int) event->message.getVelocity() });
            }
    }
    return notes;
}

std::string trackName (const juce::MidiFile& midi)
{
    // Returns the text of the first track-name event of the first track, or an empty string when
    // there is none.
    for (const auto* event : *midi.getTrack (0))
        if (event->message.isTrackNameEvent())
            return event->message.getTextFromTextMetaEvent().toStdString();
    return {};
}

using PatternViews = ToolTest;

TEST_F (PatternViews, MelodyIsTheNewSoundJobsMelodyAndHonoursItsChoices)
{
    struct Case
    {
        std::vector<std::string> options;
        std::uint64_t counter;
        int category, style, root, scale;
        float bpm;
    };
    // Names and numbers must both work: 'bass' must mean category 1, 'dub' style 1, 'raw' style 3;
    // a root and scale of -1 and a bpm of 0 are what the expected call gets when those options are
    // absent.
    const Case cases[] {
        { { "--counter", "0", "--category", "-1", "--style", "deep" }, 0, -1, 0, -1, -1, 0.0f },
        { { "--counter", "12", "--category", "bass", "--style", "dub" }, 12, 1, 1, -1, -1, 0.0f },
        { { "--counter", "3", "--category", "3", "--style", "raw", "--root", "2", "--scale", "1", "--bpm", "128.5" },
          3, 3, 3, 2, 1, 128.5f },
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> arguments { "melody", "--key-text", "alice", "--code", code };
        // The case's options follow the fixed ones, so a later option never has to override an
        // earlier one.
        arguments.insert (arguments.end(), c.options.begin(), c.options.end());
        const auto run = kivo (arguments);
        ASSERT_EQ (run.status, 0) << run.err;
        const auto expected = generateTechnoMelody (melodySeed (alice, code, c.counter), c.category, c.style, c.root,
                                                    c.scale, c.bpm);
        // Stdout must hold the melody's text and exactly one trailing newline, nothing more.
        EXPECT_EQ (run.out, melodyToText (expected) + "\n");
    }
}

TEST_F (PatternViews, GrooveListsSwingAndHitsInPatternOrder)
{
    // Style names ignore case ('RAW' is style 3), and a number picks the style of that index ('2'
    // is style 2).
    const std::pair<std::string, int> styles[] { { "deep", 0 }, { "RAW", 3 }, { "2", 2 }, { "1", 1 } };
    for (const auto& [name, style] : styles)
    {
        const auto run = kivo ({ "groove", "--key-text", "alice", "--code", code, "--style", name });
        ASSERT_EQ (run.status, 0) << run.err;
        const auto expected = generateGroove (alice, code, style);

        std::istringstream lines (run.out);
        std::string line;
        ASSERT_TRUE (std::getline (lines, line));
        // The first line must begin with "swing="; its number, read from the sixth character on,
        // must equal the library's swing exactly.
        ASSERT_EQ (line.rfind ("swing=", 0), 0u);
        EXPECT_EQ (std::strtof (line.c_str() + 6, nullptr), expected.swing);

        std::vector<DrumHit> hits;
        // Every further line is "step,voice,velocity"; the char reads swallow the commas, and a
        // line that does not parse fails with the line shown.
        for (DrumHit hit; std::getline (lines, line);)
        {
            char comma1 = 0, comma2 = 0;
            std::istringstream fields (line);
            ASSERT_TRUE (fields >> hit.step >> comma1 >> hit.voice >> comma2 >> hit.velocity) << line;
            hits.push_back (hit);
        }
        // Hits must come in the library's order, not merely as the same set.
        EXPECT_EQ (hits, expected.hits);
    }
}

TEST_F (PatternViews, MidiFilesReadBackToTheMelodyAndTheGroove)
{
    // The folders new/folder do not exist yet, so midi must create them for --out.
    const auto melodyFile = path ("new/folder/melody.mid");
    ASSERT_EQ (kivo ({ "midi", "melody", "--key-text", "alice", "--code", code, "--counter", "5", "--category", "2",
                       "--style", "hypnotic", "--out", melodyFile })
                   .status,
               0);
    juce::MidiFile midi;
    ASSERT_TRUE (readMidi (melodyFile, midi));
    // 'hypnotic' must be style 2; the root, scale and bpm left out become -1, -1 and 0.
    const auto melody = generateTechnoMelody (melodySeed (alice, code, 5), 2, 2, -1, -1, 0.0f);
    EXPECT_EQ (trackName (midi), "Melody");
    // notesOf takes JUCE's one-based channels, so the melody must sit on the first MIDI channel.
    EXPECT_EQ (notesOf (midi, 1), melody.notes) << "MIDI channel 1";

    const auto drumsFile = path ("drums.mid");
    ASSERT_EQ (kivo ({ "midi", "drums", "--key-text", "alice", "--code", code, "--style", "dub", "--bpm", "100",
                       "--out", drumsFile })
                   .status,
               0);
    ASSERT_TRUE (readMidi (drumsFile, midi));
    juce::MidiMessageSequence tempos;
    midi.findAllTempoEvents (tempos);
    ASSERT_GT (tempos.getNumEvents(), 0);
    // A tempo event holds seconds per quarter note, and 60 divided by it is beats per minute: 0.6
    // s a quarter reads back as 100.
    EXPECT_NEAR (60.0 / tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 100.0, 1e-3);

    std::vector<Note> expected;
    // 'dub' is style 1 for the groove; each hit becomes a one-step note on the General MIDI note
    // of its voice.
    for (const auto& hit : generateGroove (alice, code, 1).hits)
        expected.push_back ({ hit.step, 1, drumGmNote (hit.voice), hit.velocity });
    // notesOf takes one-based channels, hence the + 1 to reach the drum channel the message calls
    // channel 10.
    auto notes = notesOf (midi, gmDrumChannel + 1);
    for (auto& note : notes)
        note.length = 1; // a drum hit's length carries nothing
    EXPECT_EQ (notes, expected) << "General MIDI drums on channel 10";
}

/** The tick of the end of the (only) track, where a DAW ends the clip. */
double trackEnd (const juce::MidiFile& midi)
{
    // Returns -1 when there is no first track, it is empty, or its last event is not an
    // end-of-track event; -1 never equals a tick count, so a looped file without a proper end
    // fails its check.
    const auto* track = midi.getTrack (0);
    if (track == nullptr || track->getNumEvents() == 0)
        return -1.0;
    const auto& last = track->getEventPointer (track->getNumEvents() - 1)->message;
    return last.isEndOfTrackMetaEvent() ? last.getTimeStamp() : -1.0;
}

TEST_F (PatternViews, LoopWritesTheSoundFoldersFormAndThePlainViewsKeepTheirBytes)
{
    const auto melody = generateTechnoMelody (melodySeed (alice, code, 5), 0, 3, -1, -1, 0.0f);
    const auto groove = generateGroove (alice, code, 2);
    // A swing above zero ticks is needed, or the closing check of odd-step timing would prove
    // nothing.
    const int swing = swingTicks (groove.swing);
    ASSERT_GT (swing, 0) << "a swung groove";
    // Four bars of four quarters at 96 ticks a quarter: 1536 ticks.
    constexpr double fourBars = 4 * 4 * 96;

    struct Case { std::vector<std::string> arguments; std::vector<std::uint8_t> bytes; bool loop; };
    const std::vector<std::string> melodyArguments { "midi", "melody", "--key-text", "alice", "--code", code, "--counter",
                                                     "5", "--category", "stab", "--style", "raw" };
    const std::vector<std::string> drumsArguments { "midi", "drums", "--key-text", "alice", "--code", code, "--style",
                                                    "hypnotic", "--bpm", "128" };
    const Case cases[] {
        { melodyArguments, toMidiFile (melody.notes, melody.bpm, "Melody", 0), false },
        { drumsArguments, drumsToMidi (groove, 128.0f), false },
        { melodyArguments, toLoopMidiFile (melody.notes, 4, melody.bpm, "Melody", 0), true },
        { drumsArguments, drumsToLoopMidi (groove, 128.0f), true },
    };
    for (const auto& c : cases)
    {
        auto arguments = c.arguments;
        const auto file = path ("out.mid");
        // Every case writes to the same out.mid, so after the loop the file holds the last case,
        // the looped drums.
        arguments.insert (arguments.end(), { "--out", file });
        if (c.loop)
            arguments.push_back ("--loop");
        // Labels any failure with the subcommand and whether --loop was given.
        SCOPED_TRACE (arguments[1] + (c.loop ? " --loop" : ""));
        const auto run = kivo (arguments);
        ASSERT_EQ (run.status, 0) << run.err;
        const auto text = readText (file);
        // The whole file is compared byte for byte with the library writer: plain views with
        // toMidiFile and drumsToMidi, looped ones with the loop writers.
        EXPECT_EQ (std::vector<std::uint8_t> (text.begin(), text.end()), c.bytes);

        juce::MidiFile midi;
        ASSERT_TRUE (readMidi (file, midi));
        // A looped file must end at exactly four bars, while a plain file must not, since it ends
        // at its last note-off.
        if (c.loop)
            EXPECT_EQ (trackEnd (midi), fourBars) << "a DAW imports exactly four bars";
        else
            EXPECT_NE (trackEnd (midi), fourBars) << "the plain view ends with its last note-off, as it always did";
    }

    // Read back as a DAW reads it: every odd-step hit of the loop sits `swing` ticks after its step.
    juce::MidiFile midi;
    // The last case wrote this file, so these are the note-ons of the looped drums.
    ASSERT_TRUE (readMidi (path ("out.mid"), midi));
    std::vector<int> ticks;
    for (const auto* event : *midi.getTrack (0))
        if (event->message.isNoteOn())
            ticks.push_back ((int) event->message.getTimeStamp());
    std::vector<int> expected;
    for (const auto& hit : groove.hits)
        expected.push_back (hit.step * 24 + (hit.step % 2 != 0 ? swing : 0));
    EXPECT_EQ (ticks, expected);
}

TEST_F (PatternViews, KitWritesNineOneShotsAt24BitsThatMatchTheLibrarysKit)
{
    struct Case
    {
        std::vector<std::string> options;
        int rate, version;
        bool metal;
    };
    // With no options the kit must be made at 48000 Hz, at currentKitVersion and with metal; the
    // second case checks that --rate, --version and --no-metal each reach the generator.
    const Case cases[] {
        { {}, 48000, currentKitVersion, true },
        { { "--rate", "44100", "--version", "1", "--no-metal" }, 44100, 1, false },
    };
    for (const auto& c : cases)
    {
        const auto out = path ("kit" + std::to_string (c.rate));
        std::vector<std::string> arguments { "kit", "--key-text", "alice", "--code", code, "--style", "raw", "--out", out };
        arguments.insert (arguments.end(), c.options.begin(), c.options.end());
        const auto run = kivo (arguments);
        ASSERT_EQ (run.status, 0) << run.err;

        // The style passed is 3, the index 'raw' maps to elsewhere in these tests; the brightness
        // comes from the DNA derived from the key.
        const auto kit = generateKitSeeded (kitSeed (alice, code), UserDna::fromKey (alice).brightness, (float) c.rate,
                                            3, c.metal, c.version);
        std::vector<std::string> names;
        for (int voice = 0; voice < numDrumVoices; ++voice)
        {
            // Each voice is written as a file named after its drum name with .wav added.
            names.push_back (std::string (drumName (voice)) + ".wav");
            const auto wav = readWav (out + "/" + names.back());
            EXPECT_EQ (wav.sampleRate, c.rate);
            EXPECT_EQ (wav.numChannels, 1);
            EXPECT_EQ (wav.bitsPerSample, 24);
            const auto& samples = kit.samples[(std::size_t) voice];
            ASSERT_EQ (wav.audio.getNumSamples(), (int) samples.size()) << names.back();
            float worst = 0.0f;
            for (std::size_t i = 0; i < samples.size(); ++i)
                worst = std::max (worst, std::abs (wav.audio.getSample (0, (int) i) - samples[i]));
            // One 24-bit step is 1/2^23 of full scale; the bound allows two such steps for
            // rounding on write and read.
            EXPECT_LT (worst, 2.0f / (1 << 23)) << names.back() << " within 24-bit rounding";
        }
        std::sort (names.begin(), names.end());
        // Sorted to match the listing, so the folder must hold one file for each voice and nothing
        // else.
        EXPECT_EQ (listing (out), names) << "nothing but the nine files";
    }
}

TEST_F (PatternViews, OutputThatCannotBeWrittenFailsWithStatusOneAndLeavesNothing)
{
    // A regular file stands where a folder is needed, so no path beneath blocker can be created.
    writeText (path ("blocker"), "not a folder");
    // The third path ends in '/', naming a folder where a file is expected.
    const std::vector<std::vector<std::string>> cases {
        { "kit", "--key-text", "alice", "--code", code, "--out", path ("blocker/kit") },
        { "midi", "drums", "--key-text", "alice", "--code", code, "--out", path ("blocker/drums.mid") },
        { "midi", "melody", "--key-text", "alice", "--code", code, "--out", path ("out/deeper/x") + "/" },
    };
    for (const auto& arguments : cases)
    {
        const auto before = listing (folder);
        const auto run = kivo (arguments);
        EXPECT_NE (run.status, 0) << arguments.back();
        // The error must be one line: its first newline is its last character.
        EXPECT_EQ (run.err.find ('\n'), run.err.size() - 1) << run.err;
        // The folder must be unchanged, so not even parent folders such as out/deeper may be left
        // behind.
        EXPECT_EQ (listing (folder), before) << arguments.back();
    }

    // A folder in the way of the file: reported, and the folder is left as it was.
    std::filesystem::create_directories (path ("taken/drums.mid"));
    const auto run = kivo ({ "midi", "drums", "--key-text", "alice", "--code", code, "--out", path ("taken/drums.mid") });
    EXPECT_EQ (run.status, 1);
    // The folder at the output path must survive as it was, not be removed to make room for the
    // file.
    EXPECT_EQ (listing (path ("taken")), std::vector<std::string> { "drums.mid" });
}

// The nodes are made in the test's folder, never the system's: on a tool that renames over them, only
// the test's copies are lost.
TEST_F (PatternViews, DevicesPipesAndLinksAreWrittenIntoNeverReplaced)
{
    namespace fs = std::filesystem;
    const auto null = path ("null"), full = path ("full");
    // Making character device nodes needs privileges, so the test is skipped without them; the
    // nodes live in the test's folder under the names null and full.
    if (::mknod (null.c_str(), S_IFCHR | 0666, ::makedev (1, 3)) != 0 || ::mknod (full.c_str(), S_IFCHR | 0666, ::makedev (1, 7)) != 0)
        GTEST_SKIP() << "cannot make device nodes here (mknod needs root): " << std::strerror (errno);
    const std::vector<std::string> melody { "midi", "melody", "--key-text", "alice", "--code", code, "--out" };
    // Returns the melody arguments with the given path as --out.
    const auto with = [&] (const std::string& out)
    {
        auto arguments = melody;
        arguments.push_back (out);
        return arguments;
    };
    ASSERT_EQ (kivo (with (path ("plain.mid"))).status, 0);
    // The bytes of a plain write, the reference for what the pipe and the link must receive.
    const auto bytes = readText (path ("plain.mid"));

    const auto intoNull = kivo (with (null));
    EXPECT_EQ (intoNull.status, 0) << intoNull.err;
    const auto intoFull = kivo (with (full));
    // Writing into the device named full must fail with status 1 and a one-line message that
    // mentions no space.
    EXPECT_EQ (intoFull.status, 1);
    EXPECT_EQ (intoFull.err.find ('\n'), intoFull.err.size() - 1) << intoFull.err;
    EXPECT_NE (intoFull.err.find ("no space"), std::string::npos) << intoFull.err;
    for (const auto& device : { null, full })
        EXPECT_TRUE (fs::is_character_file (device)) << device;

    // A pipe is written into; its reader is open first, and the file is smaller than the pipe's buffer,
    // so that nothing waits (and a tool that replaced the pipe leaves the reader with nothing).
    const auto pipe = path ("pipe");
    ASSERT_EQ (::mkfifo (pipe.c_str(), 0600), 0);
    // O_NONBLOCK lets this open return before any writer exists, so the tool finds a reader when
    // it opens the pipe.
    const int reader = ::open (pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE (reader, 0);
    const auto intoPipe = kivo (with (pipe));
    std::string drained;
    char buffer[4096];
    // Reads until a read returns 0 or -1; once the tool has written and closed, an empty pipe
    // reads as end of file.
    for (ssize_t n; (n = ::read (reader, buffer, sizeof (buffer))) > 0;)
        drained.append (buffer, (std::size_t) n);
    ::close (reader);
    EXPECT_EQ (intoPipe.status, 0) << intoPipe.err;
    EXPECT_EQ (drained, bytes);
    EXPECT_TRUE (fs::is_fifo (pipe));

    // A link to a file stays a link, and the file it names receives the bytes.
    writeText (path ("target.mid"), "old");
    // The link and its target are both in the test folder; writing to the link must reach the
    // target.
    fs::create_symlink (path ("target.mid"), path ("link.mid"));
    EXPECT_EQ (kivo (with (path ("link.mid"))).status, 0);
    EXPECT_TRUE (fs::is_symlink (path ("link.mid")));
    EXPECT_EQ (readText (path ("target.mid")), bytes);
}

TEST_F (PatternViews, BadPatternArgumentsExitTwoWithoutWriting)
{
    // Each case breaks one rule: root 12, scale 3, a NaN bpm, a hexadecimal counter, midi without
    // --out, a zero bpm, a rate of 100, version 5, a --key of '123', a code with '/', and midi
    // with nothing after it.
    const std::vector<std::vector<std::string>> cases {
        { "melody", "--key-text", "alice", "--code", code, "--root", "12" },
        { "melody", "--key-text", "alice", "--code", code, "--scale", "3" },
        { "melody", "--key-text", "alice", "--code", code, "--bpm", "nan" },
        { "melody", "--key-text", "alice", "--code", code, "--counter", "0x10" },
        { "midi", "melody", "--key-text", "alice", "--code", code },                         // no --out
        { "midi", "drums", "--key-text", "alice", "--code", code, "--bpm", "0", "--out", path ("d.mid") },
        { "kit", "--key-text", "alice", "--code", code, "--rate", "100", "--out", path ("kit") },
        { "kit", "--key-text", "alice", "--code", code, "--version", "5", "--out", path ("kit") },
        { "kit", "--key", "123", "--code", code, "--out", path ("kit") },
        { "kit", "--key-text", "alice", "--code", "KM45XYZ2/", "--out", path ("kit") },
        { "midi" },
    };
    for (const auto& arguments : cases)
    {
        const auto run = kivo (arguments);
        // Argument errors exit with 2, unlike write errors, which exit with 1.
        EXPECT_EQ (run.status, 2) << arguments.back() << ": " << run.err;
        EXPECT_EQ (run.out, "");
    }
    // Only the config entry is left in the folder, so no case created its output.
    EXPECT_EQ (listing (folder), std::vector<std::string> { "config" });
}

} // namespace
} // namespace kivo::tool::test
