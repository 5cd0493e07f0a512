/*
 * Tests the render command, which plays a MIDI file through a patch and writes a 24-bit stereo
 * WAV. The fixture writes one dry, sustained patch; writeMidi builds MIDI files through JUCE,
 * fileOfTracks builds them byte by byte, and onsetOf finds the first audible sample, so timing can
 * be checked against the tempo. The tests cover tempo and channels, the default output name,
 * one-line errors with exit status 1 or 2 and nothing written, replacing a file only with --force,
 * how numbers are read, and note bytes outside the MIDI range.
 */
#include "ToolTest.h"

#include "engine/Patch.h"

#include <cmath>

namespace kivo::tool::test
{
namespace
{

namespace fs = std::filesystem;

constexpr int ticksPerQuarter = 480;

struct TimedNote
{
    // A one-based channel, as JUCE's noteOn takes it.
    int channel;
    int note;
    // Start and length are in quarter notes, turned into ticks at 480 a quarter.
    double startBeats;
    double lengthBeats;
};

/** A Standard MIDI File with one track per entry of `tracks`; the first track carries the tempo. */
void writeMidi (const fs::path& file, const std::vector<std::vector<TimedNote>>& tracks, double bpm)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);
    for (std::size_t t = 0; t < tracks.size(); ++t)
    {
        juce::MidiMessageSequence sequence;
        if (t == 0)
        {
            // The tempo event takes microseconds per quarter: 120 bpm gives 500000.
            auto tempo = juce::MidiMessage::tempoMetaEvent ((int) std::lround (60.0e6 / bpm));
            tempo.setTimeStamp (0);
            sequence.addEvent (tempo);
        }
        for (const auto& n : tracks[t])
        {
            sequence.addEvent (juce::MidiMessage::noteOn (n.channel, n.note, (juce::uint8) 100),
                               n.startBeats * ticksPerQuarter);
            sequence.addEvent (juce::MidiMessage::noteOff (n.channel, n.note), (n.startBeats + n.lengthBeats) * ticksPerQuarter);
        }
        sequence.updateMatchedPairs();
        midi.addTrack (sequence);
    }
    // FileOutputStream keeps an existing file's content, so the position is reset and the file
    // truncated before writing, so that an older file is fully replaced.
    juce::FileOutputStream stream (juce::File (fs::absolute (file).string()));
    stream.setPosition (0);
    stream.truncate();
    // One track is written as format 0, several as format 1.
    ASSERT_TRUE (midi.writeTo (stream, tracks.size() == 1 ? 0 : 1));
}

/** A Standard MIDI File built byte by byte (96 ticks a quarter), for files the writer above cannot make. */
std::string fileOfTracks (int format, const std::vector<std::vector<std::uint8_t>>& tracks)
{
    // The header's length field is 6 and the division is 96 ticks a quarter; format and track
    // count fill only the low byte, so each stays below 256.
    std::vector<std::uint8_t> bytes { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, (std::uint8_t) format,
                                      0, (std::uint8_t) tracks.size(), 0, 96 };
    for (const auto& track : tracks)
    {
        // The chunk length also fills only its lowest byte, so each track must be shorter than 256
        // bytes.
        bytes.insert (bytes.end(), { 'M', 'T', 'r', 'k', 0, 0, 0, (std::uint8_t) track.size() });
        bytes.insert (bytes.end(), track.begin(), track.end());
    }
    return { bytes.begin(), bytes.end() };
}

/** Middle C for a quarter note, then the end of the track. */
const std::vector<std::uint8_t> oneNote { 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xff, 0x2f, 0x00 };

/** The first sample at which the audio rises above −60 dB. */
int onsetOf (const juce::AudioBuffer<float>& audio)
{
    // A level of 1e-3 is −60 dB; every channel is checked at each sample, and silence throughout
    // gives -1.
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < audio.getNumChannels(); ++c)
            if (std::abs (audio.getSample (c, i)) > 1.0e-3f)
                return i;
    return -1;
}

class RenderCommand : public ToolTest
{
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        // A plain, sustained, dry sound whose onsets are easy to find.
        Patch patch;
        patch.aS = 0.8f;
        patch.revMix = 0.0f;
        patch.delayMix = 0.0f;
        // Every test renders with this patch.txt.
        writeText (path ("patch.txt"), patch.serialize());
    }
};

TEST_F (RenderCommand, EveryTrackAndChannelPlaysAtTheFilesTempoOrTheGivenOne)
{
    struct Case
    {
        std::vector<std::vector<TimedNote>> tracks;
        std::vector<std::string> options;
        int rate;
        double onsetSeconds;
    };
    const Case cases[] {
        // format 0, channel 1, the file's tempo of 120: beat 2 is at 1 s
        { { { { 1, 60, 2.0, 1.0 } } }, {}, 48000, 1.0 },
        // format 1: a tempo track without notes, then notes on channel 10 only (every channel plays)
        { { {}, { { 10, 40, 1.0, 2.0 } } }, { "--rate", "44100" }, 44100, 0.5 },
        // --bpm replaces the file's tempo: beat 2 at 60 bpm is at 2 s
        { { { { 3, 64, 2.0, 1.0 } }, { { 5, 67, 3.0, 1.0 } } }, { "--bpm", "60" }, 48000, 2.0 },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (index);
        const auto midiFile = path ("song" + std::to_string (index) + ".mid");
        const auto wavFile = path ("out/song" + std::to_string (index++) + ".wav");
        // Every file carries a tempo of 120; only the third case overrides it with --bpm 60.
        writeMidi (midiFile, c.tracks, 120.0);
        std::vector<std::string> arguments { "render", "--patch", path ("patch.txt"), "--midi", midiFile, "--out", wavFile };
        arguments.insert (arguments.end(), c.options.begin(), c.options.end());
        const auto run = kivo (arguments);
        ASSERT_EQ (run.status, 0) << run.err;

        const auto wav = readWav (wavFile);
        EXPECT_EQ (wav.sampleRate, c.rate);
        EXPECT_EQ (wav.numChannels, 2);
        EXPECT_EQ (wav.bitsPerSample, 24);
        const float peak = peakOf (wav.audio);
        EXPECT_TRUE (std::isfinite (peak) && peak > 0.01f && peak <= 0.9801f) << peak;
        // The onset may miss its beat by 10 ms: at 48000 Hz an onset at 1 s must fall within 48000
        // ± 480 samples.
        EXPECT_NEAR (onsetOf (wav.audio), c.onsetSeconds * c.rate, 0.01 * c.rate);
    }
}

TEST_F (RenderCommand, TheOutputDefaultsToTheMidiFilesNameInTheCurrentFolder)
{
    writeMidi (path ("tune.mid"), { { { 1, 60, 0.0, 1.0 } } }, 120.0);
    const auto previous = fs::current_path();
    // Runs from the config folder, so the default output name must land there as tune.wav.
    fs::current_path (path ("config"));
    const auto run = kivo ({ "render", "--patch", path ("patch.txt"), "--midi", path ("tune.mid") });
    // The folder is restored before any assertion, since a failed ASSERT returns at once and would
    // leave the process elsewhere.
    fs::current_path (previous);
    ASSERT_EQ (run.status, 0) << run.err;
    EXPECT_EQ (readWav (path ("config/tune.wav")).numChannels, 2);
}

TEST_F (RenderCommand, BadInputIsNamedOnOneLineAndNothingIsWritten)
{
    writeMidi (path ("good.mid"), { { { 1, 60, 0.0, 1.0 } } }, 120.0);
    writeText (path ("text.mid"), "MThd but not really");
    writeText (path ("notes.txt"), "no patch here\n");
    // 8000 beats at 120 bpm is 4000 s, too long to render.
    writeMidi (path ("long.mid"), { { { 1, 60, 8000.0, 1.0 } } }, 120.0); // over an hour in
    writeText (path ("no-tracks.mid"), fileOfTracks (1, {}));
    writeMidi (path ("no-notes.mid"), { {}, {} }, 120.0);                 // a tempo track and an empty one
    // A single note whose note byte is 200, above the seven-bit range, so the file holds no
    // playable note.
    writeText (path ("only-damaged-notes.mid"), fileOfTracks (0, { { 0x00, 0x90, 0xc8, 0x40, 0x60, 0x80, 0xc8, 0,
                                                                    0x00, 0xff, 0x2f, 0x00 } }));
    writeText (path ("format-2.mid"), fileOfTracks (2, { oneNote, oneNote }));

    struct Case
    {
        std::string patch, midi;
        std::vector<std::string> options;
        int status;
        std::string says;
    };
    // A file that cannot be read exits with 1; a file or option that is read but wrong exits with
    // 2.
    const Case cases[] {
        { "patch.txt", "text.mid", {}, 2, "is not a Standard MIDI File" },
        { "patch.txt", "missing.mid", {}, 1, "no such file" },
        { "notes.txt", "good.mid", {}, 2, "not patch text" },
        { "missing.txt", "good.mid", {}, 1, "no such file" },
        { "config", "good.mid", {}, 1, "not a file" },
        { "patch.txt", "long.mid", {}, 2, "plays longer than" },
        { "patch.txt", "no-tracks.mid", {}, 2, "no tracks" },
        { "patch.txt", "no-notes.mid", {}, 2, "no notes" },
        { "patch.txt", "only-damaged-notes.mid", {}, 2, "no notes" },
        { "patch.txt", "format-2.mid", {}, 2, "format 2" },
        { "patch.txt", "good.mid", { "--rate", "0" }, 2, "--rate: must lie between 8000 and 384000, got 0" },
        { "patch.txt", "good.mid", { "--rate", "fast" }, 2, "--rate: 'fast' is not a number" },
        { "patch.txt", "good.mid", { "--rate", "44100.5" }, 2, "--rate: '44100.5' is not a whole number" },
        { "patch.txt", "good.mid", { "--bpm", "fast" }, 2, "--bpm: 'fast' is not a number" },
        { "patch.txt", "good.mid", { "--bpm", "nan" }, 2, "--bpm: 'nan' is not a number" },
        { "patch.txt", "good.mid", { "--bpm", "0" }, 2, "--bpm: must lie between 1 and 999, got 0" },
        { "patch.txt", "good.mid", { "--bpm", "-5" }, 2, "--bpm: must lie between 1 and 999, got -5" },
        { "patch.txt", "good.mid", { "--bpm", "inf" }, 2, "--bpm: must lie between 1 and 999, got inf" },
        { "patch.txt", "good.mid", { "--bpm", "1e999" }, 2, "--bpm: must lie between 1 and 999, got 1e999" },
        { "patch.txt", "good.mid", { "--bpm" }, 2, "--bpm" },
    };
    // Taken once; no case may add anything, not even the out folder of the --out path.
    const auto before = listing (folder);
    for (const auto& c : cases)
    {
        std::vector<std::string> arguments { "render", "--patch", path (c.patch), "--midi", path (c.midi), "--out",
                                             path ("out/x.wav") };
        arguments.insert (arguments.end(), c.options.begin(), c.options.end());
        const auto run = kivo (arguments);
        SCOPED_TRACE (c.patch + " " + c.midi + (c.options.empty() ? "" : " " + c.options.front()));
        EXPECT_EQ (run.status, c.status) << run.err;
        // The first newline must be the last character, so the error is exactly one line.
        EXPECT_EQ (run.err.find ('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_NE (run.err.find (c.says), std::string::npos) << run.err;
        EXPECT_EQ (run.out, "");
        EXPECT_EQ (listing (folder), before);
    }
}

TEST_F (RenderCommand, SaysWhatItWroteAndReplacesAFileOnlyWhenAsked)
{
    writeMidi (path ("tune.mid"), { { { 1, 60, 0.0, 2.0 } } }, 120.0);   // two beats at 120 bpm: 1 s
    const std::vector<std::string> render { "render", "--patch", path ("patch.txt"), "--midi", path ("tune.mid"),
                                            "--out", path ("tune.wav") };
    const auto first = kivo (render);
    ASSERT_EQ (first.status, 0) << first.err;
    const auto wav = readWav (path ("tune.wav"));
    // Labels are padded to 11 columns, so the value starts 11 characters after the label.
    EXPECT_NE (first.out.find ("file       " + path ("tune.wav") + "\n"), std::string::npos) << first.out;
    const double seconds = std::stod (first.out.substr (first.out.find ("length") + 11));
    EXPECT_NEAR (seconds, (double) wav.audio.getNumSamples() / wav.sampleRate, 0.01) << first.out;
    EXPECT_GT (seconds, 1.0) << "the note and its tail";
    const double peak = std::stod (first.out.substr (first.out.find ("peak") + 11));
    // The peak is printed in dBFS: 20·log10 of the largest magnitude over every channel.
    EXPECT_NEAR (peak, 20.0 * std::log10 (wav.audio.getMagnitude (0, wav.audio.getNumSamples())), 0.1) << first.out;

    writeText (path ("tune.wav"), "the user's own take");
    const auto refused = kivo (render);
    EXPECT_EQ (refused.status, 1);
    // The refusal names the file and --force in one exact line, and the user's file is left as it
    // was.
    EXPECT_EQ (refused.err, "kivo: '" + path ("tune.wav") + "' exists; --force replaces it\n");
    EXPECT_EQ (refused.out, "");
    EXPECT_EQ (readText (path ("tune.wav")), "the user's own take");

    auto forced = render;
    forced.push_back ("--force");
    ASSERT_EQ (kivo (forced).status, 0);
    EXPECT_EQ (readWav (path ("tune.wav")).numChannels, 2);

    // A device is written into, not replaced: it needs no --force.
    auto toDevice = render;
    // /dev/null already exists, yet the write succeeds without --force.
    toDevice.back() = "/dev/null";
    EXPECT_EQ (kivo (toDevice).status, 0);
}

TEST_F (RenderCommand, NumbersAreReadAsWritten)
{
    // The option parser alone reads a leading zero as octal (044100 would be 18496 Hz); a plus sign, which
    // it took, is still welcome.
    writeMidi (path ("tune.mid"), { { { 1, 60, 2.0, 1.0 } } }, 120.0);
    struct Case
    {
        std::vector<std::string> options;
        int rate;
        double onsetSeconds; // beat 2
    };
    const Case cases[] {
        { { "--rate", "044100" }, 44100, 1.0 },
        { { "--rate", "+44100", "--bpm", "+60" }, 44100, 2.0 },
        { { "--bpm", "2.4e2" }, 48000, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options[1]);
        std::vector<std::string> arguments { "render", "--patch", path ("patch.txt"), "--midi", path ("tune.mid"),
                                             "--out", path ("tune.wav"), "--force" };
        arguments.insert (arguments.end(), c.options.begin(), c.options.end());
        const auto run = kivo (arguments);
        ASSERT_EQ (run.status, 0) << run.err;
        const auto wav = readWav (path ("tune.wav"));
        EXPECT_EQ (wav.sampleRate, c.rate);
        EXPECT_NEAR (onsetOf (wav.audio), c.onsetSeconds * c.rate, 0.01 * c.rate);
    }
}

TEST_F (RenderCommand, NoteBytesOutsideTheMidiRangeAreNotPlayed)
{
    // Hand-made format 0 files. The damaged one carries bytes a damaged file can hold where seven-bit
    // data belongs: a note 200 (dropped) and a velocity 255 (played as the loudest, 127). The clean
    // one says what should be heard instead: a rest, and velocity 127.
    const auto writeTrack = [this] (const std::string& name, const std::vector<std::uint8_t>& track)
    {
        writeText (path (name), fileOfTracks (0, { track }));
    };
    // Three quarter notes in turn: middle C, note 200 at velocity 64, then note 64 at velocity
    // 255.
    writeTrack ("damaged.mid", { 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0,
                                 0x00, 0x90, 0xc8, 0x40, 0x60, 0x80, 0xc8, 0,
                                 0x00, 0x90, 64, 0xff, 0x60, 0x80, 64, 0,
                                 0x00, 0xff, 0x2f, 0x00 });
    // Empty text meta events 96 ticks apart keep a quarter rest where the damaged note was, so
    // later notes start at the same tick.
    writeTrack ("clean.mid", { 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0,
                               0x00, 0xff, 0x01, 0x00, 0x60, 0xff, 0x01, 0x00,
                               0x00, 0x90, 64, 127, 0x60, 0x80, 64, 0,
                               0x00, 0xff, 0x2f, 0x00 });

    for (const auto* name : { "damaged", "clean" })
    {
        const auto run = kivo ({ "render", "--patch", path ("patch.txt"), "--midi", path (std::string (name) + ".mid"),
                                 "--out", path (std::string (name) + ".wav") });
        ASSERT_EQ (run.status, 0) << run.err;
    }
    const auto damaged = readWav (path ("damaged.wav")).audio;
    const auto clean = readWav (path ("clean.wav")).audio;
    ASSERT_EQ (damaged.getNumSamples(), clean.getNumSamples());
    for (int i = 0; i < clean.getNumSamples(); ++i)
        ASSERT_EQ (damaged.getSample (0, i), clean.getSample (0, i)) << i;
}

} // namespace
} // namespace kivo::tool::test
