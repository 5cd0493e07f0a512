#include "patterns/MidiFile.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kivo
{
namespace
{

using Bytes = std::vector<std::uint8_t>;

Bytes header (std::uint32_t trackLength)
{
    return { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k',
             (std::uint8_t) (trackLength >> 24), (std::uint8_t) (trackLength >> 16), (std::uint8_t) (trackLength >> 8),
             (std::uint8_t) trackLength };
}

/** The file around the given note events, with the name "Drums" at 120 bpm. */
Bytes drumsFile (const Bytes& events, std::uint8_t tempoHigh = 0x07, std::uint8_t tempoMid = 0xa1, std::uint8_t tempoLow = 0x20)
{
    Bytes track { 0x00, 0xff, 0x03, 0x05, 'D', 'r', 'u', 'm', 's',
                  0x00, 0xff, 0x51, 0x03, tempoHigh, tempoMid, tempoLow,
                  0x00, 0xff, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08 };
    track.insert (track.end(), events.begin(), events.end());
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
    EXPECT_EQ (file[21], 28);
}

TEST (MidiFile, NoteEventsByteForByte)
{
    struct Case { const char* what; std::vector<Note> notes; int channel; Bytes events; };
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
    for (const auto& c : cases)
        EXPECT_EQ (toMidiFile (c.notes, 120.0f, "Drums", c.channel), drumsFile (c.events)) << c.what;
}

TEST (MidiFile, TempoField)
{
    struct Case { float bpm; std::uint8_t high, mid, low; };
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
    EXPECT_EQ (file[22 + 3], 0x81);
    EXPECT_EQ (file[22 + 4], 0x48);
    EXPECT_EQ (file[22 + 5], 'n');
    EXPECT_EQ (file.size(), 22u + 5 + 200 + 7 + 8 + 4);
}

TEST (MidiFile, DrumsGoToTheDrumChannelOneStepEach)
{
    DrumPattern p;
    p.swing = 0.6f;
    p.hits = { { 0, 1, 100 }, { 2, 0, 90 } };
    EXPECT_EQ (drumsToMidi (p, 120.0f),
               drumsFile ({ 0x00, 0x99, 0x27, 0x64, 0x16, 0x89, 0x27, 0x00, 0x1a, 0x99, 0x24, 0x5a, 0x16, 0x89, 0x24, 0x00 }));
}

} // namespace
} // namespace kivo
