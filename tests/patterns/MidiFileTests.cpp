/*
 * Checks the Standard MIDI Files written by toMidiFile, toLoopMidiFile, drumsToMidi and
 * drumsToLoopMidi, byte for byte against files built here by hand. Loop files are also read back
 * with a small format-0 parser to check event ticks and where the track ends. At 96 ticks per
 * quarter note, one sixteenth step is 24 ticks and a one-step note is released after 22. The swung
 * drum loop is also rendered through renderDrums with single-sample voices, so its note starts can
 * be compared with where the preview plays each hit.
 */
#include "patterns/MidiFile.h"

#include "patterns/DrumRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

namespace kivo
{
namespace
{

using Bytes = std::vector<std::uint8_t>;

// The 14-byte MThd chunk (length 6, format 0, one track, 96 ticks per quarter note) and the MTrk
// header with the track length big-endian: 22 bytes before the first event.
Bytes header (std::uint32_t trackLength)
{
    return { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k',
             (std::uint8_t) (trackLength >> 24), (std::uint8_t) (trackLength >> 16), (std::uint8_t) (trackLength >> 8),
             (std::uint8_t) trackLength };
}

/** The file around the given note events, with the name "Drums" at 120 bpm. */
Bytes drumsFile (const Bytes& events, std::uint8_t tempoHigh = 0x07, std::uint8_t tempoMid = 0xa1, std::uint8_t tempoLow = 0x20)
{
    // Track name, tempo (0x07a120 is 500000 microseconds per quarter, 120 bpm) and a 4/4 time
    // signature, each at delta 0: 24 bytes.
    Bytes track { 0x00, 0xff, 0x03, 0x05, 'D', 'r', 'u', 'm', 's',
                  0x00, 0xff, 0x51, 0x03, tempoHigh, tempoMid, tempoLow,
                  0x00, 0xff, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08 };
    track.insert (track.end(), events.begin(), events.end());
    // End-of-track meta event at delta 0.
    track.insert (track.end(), { 0x00, 0xff, 0x2f, 0x00 });
    Bytes file;
    file.reserve (22 + track.size());
    for (const auto byte : header ((std::uint32_t) track.size()))
        file.push_back (byte);
    for (const auto byte : track)
        file.push_back (byte);
    return file;
}

TEST (MidiFile, EmptyFileByteForByte)
{
    const auto file = toMidiFile ({}, 120.0f, "Drums", 9);
    EXPECT_EQ (file, drumsFile ({}));
    // Low byte of the track length: 24 bytes of meta events plus the 4-byte end of track give 28.
    EXPECT_EQ (file[21], 28);
}

TEST (MidiFile, NoteEventsByteForByte)
{
    struct Case { const char* what; std::vector<Note> notes; int channel; Bytes events; };
    // Step 4 is 96 ticks (0x60). A note at step 6 after a note-off at tick 22 waits 144 - 22 = 122
    // (0x7a). Step 10 is 240 ticks, 218 after the note-off, written as the two bytes 0x81 0x5a (1
    // * 128 + 90). Channel 25 keeps 9, so the status is 0x99. Start -3 becomes tick 0, pitch 300
    // becomes 127 and velocity -5 becomes 0.
    const Case cases[] = {
        { "one kick", { { 0, 1, 36, 100 } }, 9, { 0x00, 0x99, 0x24, 0x64, 0x16, 0x89, 0x24, 0x00 } },
        { "rest before the first note", { { 4, 1, 36, 100 } }, 9, { 0x60, 0x99, 0x24, 0x64, 0x16, 0x89, 0x24, 0x00 } },
        { "delta after a note-off", { { 0, 1, 36, 100 }, { 6, 1, 38, 90 } }, 0,
          { 0x00, 0x90, 0x24, 0x64, 0x16, 0x80, 0x24, 0x00, 0x7a, 0x90, 0x26, 0x5a, 0x16, 0x80, 0x26, 0x00 } },
        { "two-byte delta", { { 0, 1, 36, 100 }, { 10, 1, 36, 100 } }, 0,
          { 0x00, 0x90, 0x24, 0x64, 0x16, 0x80, 0x24, 0x00, 0x81, 0x5a, 0x90, 0x24, 0x64, 0x16, 0x80, 0x24, 0x00 } },
        { "same step keeps list order", { { 0, 1, 40, 1 }, { 0, 1, 30, 2 } }, 0,
          { 0x00, 0x90, 0x28, 0x01, 0x00, 0x90, 0x1e, 0x02, 0x16, 0x80, 0x28, 0x00, 0x00, 0x80, 0x1e, 0x00 } },
        { "channel keeps its low four bits", { { 0, 1, 36, 100 } }, 25, { 0x00, 0x99, 0x24, 0x64, 0x16, 0x89, 0x24, 0x00 } },
        { "note-off before a note-on at the same tick", { { 0, 2, 36, 100 }, { 1, 1, 37, 100 } }, 0,
          { 0x00, 0x90, 0x24, 0x64, 0x18, 0x90, 0x25, 0x64, 0x16, 0x80, 0x24, 0x00, 0x00, 0x80, 0x25, 0x00 } },
        { "zero length plays one step", { { 0, 0, 36, 100 } }, 0, { 0x00, 0x90, 0x24, 0x64, 0x16, 0x80, 0x24, 0x00 } },
        { "out-of-range data bytes are clamped", { { -3, 1, 300, -5 } }, 0, { 0x00, 0x90, 0x7f, 0x00, 0x16, 0x80, 0x7f, 0x00 } },
    };
    // A two-step note is released at tick 46, two short of 48, the same gap a one-step note keeps.
    for (const auto& c : cases)
        EXPECT_EQ (toMidiFile (c.notes, 120.0f, "Drums", c.channel), drumsFile (c.events)) << c.what;
}

TEST (MidiFile, TempoField)
{
    struct Case { float bpm; std::uint8_t high, mid, low; };
    // 122 bpm is 60000000 / 122 = 491803 microseconds, 0x07811b. Zero, negative, NaN and infinite
    // tempos write 120 bpm's value. At 1 and 3 bpm the value needs more than the field's 24 bits
    // and is held at 0xffffff, while 1e9 bpm is held at 1.
    for (const auto [bpm, high, mid, low] : { Case { 120.0f, 0x07, 0xa1, 0x20 }, Case { 122.0f, 0x07, 0x81, 0x1b },
                                              Case { 0.0f, 0x07, 0xa1, 0x20 }, Case { -5.0f, 0x07, 0xa1, 0x20 },
                                              Case { std::nanf (""), 0x07, 0xa1, 0x20 }, Case { INFINITY, 0x07, 0xa1, 0x20 },
                                              Case { 1.0f, 0xff, 0xff, 0xff }, Case { 3.0f, 0xff, 0xff, 0xff },
                                              Case { 1e9f, 0x00, 0x00, 0x01 } })
        EXPECT_EQ (toMidiFile ({}, bpm, "Drums", 9), drumsFile ({}, high, mid, low)) << bpm;
}

TEST (MidiFile, LongTrackNameUsesAVariableLengthQuantity)
{
    const std::string name (200, 'n');
    const auto file = toMidiFile ({}, 120.0f, name, 0);
    // 200 needs two bytes as a variable-length quantity: 0x81 0x48 is 1 * 128 + 72. They follow
    // the delta 0 and the 0xff 0x03 of the name event.
    EXPECT_EQ (file[22 + 3], 0x81);
    EXPECT_EQ (file[22 + 4], 0x48);
    EXPECT_EQ (file[22 + 5], 'n');
    // Header 22, name event 5 + 200, tempo 7, time signature 8 and end of track 4.
    EXPECT_EQ (file.size(), 22u + 5 + 200 + 7 + 8 + 4);
}

TEST (MidiFile, DrumsGoToTheDrumChannelOneStepEach)
{
    DrumPattern p;
    p.swing = 0.6f;
    p.hits = { { 0, 1, 100 }, { 2, 0, 90 } };
    // Voice 1 is written as note 0x27 at tick 0 and voice 0 as note 0x24 at step 2, which is 48
    // ticks: 48 - 22 = 26 (0x1a) after the first note-off.
    EXPECT_EQ (drumsToMidi (p, 120.0f),
               drumsFile ({ 0x00, 0x99, 0x27, 0x64, 0x16, 0x89, 0x27, 0x00, 0x1a, 0x99, 0x24, 0x5a, 0x16, 0x89, 0x24, 0x00 }));
}

/** A format-0 file read back: its channel events with their absolute ticks, and the tick of the end of the
    track. Enough of the format for the files written here (no running status). */
struct ReadTrack
{
    // One channel event: its absolute tick and its three bytes.
    struct Event
    {
        std::uint32_t tick;
        std::uint8_t status, key, velocity;
        bool operator== (const Event&) const = default;
    };
    std::vector<Event> events;
    std::uint32_t end = 0;
    // Set by the end-of-track meta event; readTrack stops reading there.
    bool ended = false;
};

ReadTrack readTrack (const Bytes& file)
{
    ReadTrack read;
    std::size_t at = 22; // header chunk and the track chunk's header
    std::uint32_t tick = 0;
    // Reads a variable-length quantity of at most four bytes, seven bits each and most significant
    // first. It stops at the first byte without the high bit or at the end of the file.
    const auto variableLength = [&]
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4 && at < file.size(); ++i)
        {
            const auto byte = file[at++];
            value = (value << 7) | (byte & 0x7f);
            if ((byte & 0x80) == 0)
                break;
        }
        return value;
    };
    while (at < file.size() && ! read.ended)
    {
        // Every event starts with its delta, so the running tick is absolute.
        tick += variableLength();
        const auto status = file[at];
        if (status == 0xff)
        {
            // Meta event: skip its type byte and its data, whose length is itself a
            // variable-length quantity.
            const auto type = file[at + 1];
            at += 2;
            at += variableLength();
            if (type == 0x2f)
            {
                read.end = tick;
                read.ended = true;
            }
        }
        else
        {
            // Anything else is read as a status with two data bytes, which holds for the note-ons
            // and note-offs these files contain.
            read.events.push_back ({ tick, status, file[at + 1], file[at + 2] });
            at += 3;
        }
    }
    EXPECT_EQ (at, file.size()) << "nothing after the end of the track";
    return read;
}

// Four bars of four quarter notes at 96 ticks each: 1536.
constexpr std::uint32_t fourBars = 4 * 4 * 96;

TEST (MidiFile, ALoopEndsExactlyAtItsBars)
{
    // A clip shorter or longer than the loop drifts when a DAW repeats it.
    struct Case { const char* what; std::vector<Note> notes; int bars; std::uint32_t end; std::vector<ReadTrack::Event> events; };
    // Step 3 is tick 72, released at 94. A two-step note at step 63 starts at 1512 and would end
    // at 1558, so it is cut at 1536. In two bars, a four-step note at step 31 (tick 744) is cut at
    // 768. Zero bars still gives 384 ticks, one bar.
    const Case cases[] {
        { "empty four bars", {}, 4, fourBars, {} },
        { "a last note long before the end", { { 3, 1, 60, 100 } }, 4, fourBars, { { 72, 0x90, 60, 100 }, { 94, 0x80, 60, 0 } } },
        { "a note ringing past the end is released at it", { { 63, 2, 60, 100 } }, 4, fourBars,
          { { 1512, 0x90, 60, 100 }, { fourBars, 0x80, 60, 0 } } },
        { "a note starting at the end is not in the loop", { { 0, 1, 60, 100 }, { 64, 1, 62, 100 } }, 4, fourBars,
          { { 0, 0x90, 60, 100 }, { 22, 0x80, 60, 0 } } },
        { "two bars", { { 31, 4, 60, 100 } }, 2, fourBars / 2, { { 744, 0x90, 60, 100 }, { fourBars / 2, 0x80, 60, 0 } } },
        { "no bars still makes a one-bar loop", {}, 0, fourBars / 4, {} },
    };
    for (const auto& c : cases)
    {
        const auto track = readTrack (toLoopMidiFile (c.notes, c.bars, 120.0f, "Melody", 0));
        EXPECT_TRUE (track.ended) << c.what;
        EXPECT_EQ (track.end, c.end) << c.what;
        EXPECT_EQ (track.events, c.events) << c.what;
    }
}

TEST (MidiFile, ALoopIsThePlainFileEndingAtItsBars)
{
    // Only the end of the track moves: the name, tempo, time signature and every note inside the loop are
    // the plain file's, byte for byte.
    const std::vector<Note> notes { { 0, 2, 57, 90 }, { 0, 2, 60, 90 }, { 6, 1, 64, 80 }, { 32, 31, 69, 70 } };
    const auto plain = toMidiFile (notes, 122.0f, "Melody", 0);
    const auto lastNoteOff = readTrack (plain).end;
    // The last note, 31 steps from step 32, ends at 768 + 742 = 1510, which is 26 ticks short of
    // the loop. Below 128 the new delta stays one byte, so the file's length and its track length
    // do not change.
    ASSERT_LT (fourBars - lastNoteOff, 128u);

    // The plain file with its final delta (0) moved to the loop's end, and the track length to match.
    auto expected = plain;
    // The end of track's delta is the fourth byte from the end, before 0xff 0x2f 0x00.
    expected[expected.size() - 4] = (std::uint8_t) (fourBars - lastNoteOff);
    EXPECT_EQ (toLoopMidiFile (notes, 4, 122.0f, "Melody", 0), expected);
}

/** A kit whose every voice is one full-scale sample: the rendered groove shows where each hit starts. */
DrumKit clickKit()
{
    DrumKit kit;
    for (int v = 0; v < numDrumVoices; ++v)
    {
        // A single full-scale sample, so each hit shows as one nonzero sample where it starts.
        kit.samples[(std::size_t) v] = { 1.0f };
        kit.gain[(std::size_t) v] = 1.0f;
    }
    return kit;
}

TEST (MidiFile, SwungDrumsLandWhereThePreviewPlaysThem)
{
    DrumPattern pattern;
    // One hit on every step, cycling through the voices, so every swung and unswung position is
    // checked.
    for (int step = 0; step < 64; ++step)
        pattern.hits.push_back ({ step, step % numDrumVoices, 100 });
    constexpr float rate = 48000.0f;

    struct Case { float swing; float bpm; };
    for (const auto [swing, bpm] : { Case { 0.5f, 122.0f }, Case { 0.52f, 126.0f }, Case { 0.54f, 122.0f },
                                     Case { 0.56f, 141.0f }, Case { 0.61f, 118.0f }, Case { 0.45f, 130.0f } })
    {
        SCOPED_TRACE (testing::Message() << "swing " << swing << " at " << bpm << " bpm");
        pattern.swing = swing;
        // Sixteen beats make the four-bar loop; the buffer holds twice that, which leaves room for
        // the latest swung hit.
        std::vector<float> left ((std::size_t) (2.0 * 16.0 * 60.0 / bpm * rate), 0.0f), right = left;
        renderDrums (clickKit(), pattern, bpm, rate, 1, left, right);
        std::vector<double> onsets;
        // Every nonzero sample counts as an onset, and with single-sample voices each hit gives
        // exactly one.
        for (std::size_t i = 0; i < left.size(); ++i)
            if (left[i] != 0.0f || right[i] != 0.0f)
                onsets.push_back ((double) i);

        const auto track = readTrack (drumsToLoopMidi (pattern, bpm));
        std::vector<double> starts;
        for (const auto& e : track.events)
            if ((e.status & 0xf0) == 0x90)
                starts.push_back (e.tick * 60.0 / bpm / 96.0 * rate);
        // One note-on per rendered hit, so the two lists pair up in order.
        ASSERT_EQ (starts.size(), onsets.size());

        // The preview starts a hit at the first whole sample of its time; the file rounds it to the nearest
        // tick, so they agree within half a tick and that sample.
        const double halfTick = 0.5 * 60.0 / bpm / 96.0 * rate;
        for (std::size_t i = 0; i < starts.size(); ++i)
            EXPECT_NEAR (starts[i], onsets[i], halfTick + 1.0) << "step " << i;
        EXPECT_EQ (track.end, fourBars) << "the loop ends at four bars even when the last hit is swung";
    }
}

TEST (MidiFile, SwungDrumsStayOnTheDrumChannelOneStepLong)
{
    DrumPattern pattern;
    pattern.swing = 0.6f; // 4.8 ticks: five
    pattern.hits = { { 0, 0, 100 }, { 3, 1, 90 }, { 63, 2, 80 } };
    const auto track = readTrack (drumsToLoopMidi (pattern, 120.0f));
    // Steps 3 and 63 are the swung ones here, five ticks late: 72 + 5 = 77 and 1512 + 5 = 1517.
    // Each note is released 22 ticks after its start, except the last, whose release at 1539 is
    // held to the loop's end.
    const std::vector<ReadTrack::Event> expected {
        { 0, 0x99, (std::uint8_t) drumGmNote (0), 100 }, { 22, 0x89, (std::uint8_t) drumGmNote (0), 0 },
        { 77, 0x99, (std::uint8_t) drumGmNote (1), 90 }, { 99, 0x89, (std::uint8_t) drumGmNote (1), 0 },
        { 1517, 0x99, (std::uint8_t) drumGmNote (2), 80 }, { fourBars, 0x89, (std::uint8_t) drumGmNote (2), 0 },
    };
    EXPECT_EQ (track.events, expected);
    EXPECT_EQ (track.end, fourBars);

    // The plain file keeps its unswung steps and ends with its last note.
    const auto plain = readTrack (drumsToMidi (pattern, 120.0f));
    EXPECT_EQ (plain.events[2].tick, 72u);
    // Unswung, step 63 starts at 1512, and its release at 1534 ends the plain track.
    EXPECT_EQ (plain.end, 63u * 24 + 22);
}

} // namespace
} // namespace kivo
