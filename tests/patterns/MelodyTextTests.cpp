/*
 * Tests the text form of a Melody as melodyToText writes it and melodyFromText reads it. The
 * fields are root, scale name, tempo, bars and the notes, separated by vertical bars, with each
 * note written as start,length,pitch,velocity and ended by a semicolon. The tests cover the
 * default melody, how tempo is printed, round trips of generated melodies, and what the reader
 * makes of malformed fields and random bytes.
 */
#include "patterns/MelodyText.h"
#include "patterns/TechnoMelody.h"
#include "seed/Rng.h"

#include <gtest/gtest.h>

namespace kivo
{
namespace
{

TEST (MelodyText, DefaultMelodyText)
{
    // Root 9, an empty scale name, 122 bpm, four bars and no notes.
    EXPECT_EQ (melodyToText (Melody()), "9||122|4|");
    EXPECT_EQ (melodyFromText ("9||122|4|"), Melody());
}

TEST (MelodyText, WritesTempoWithUpToSixSignificantDigits)
{
    struct Case { float bpm; const char* text; };
    for (const auto [bpm, text] : { Case { 122.0f, "122" }, Case { 123.5f, "123.5" }, Case { 97.25f, "97.25" },
                                    Case { 1.0f / 3.0f, "0.333333" } })
    {
        Melody m;
        m.bpm = bpm;
        m.scaleName = "dorian";
        m.notes = { { 0, 2, 57, 100 }, { 16, 31, 60, 90 } };
        EXPECT_EQ (melodyToText (m), std::string ("9|dorian|") + text + "|4|0,2,57,100;16,31,60,90;");
    }
}

TEST (MelodyText, GeneratedMelodiesRoundTripExceptTheScaleIndex)
{
    for (std::uint64_t seed = 0; seed < 20; ++seed)
    {
        auto m = generateTechnoMelody (seed, (int) (seed % 4), (int) (seed / 4 % 4), -1, -1, seed % 3 == 0 ? 123.5f : 0.0f);
        const auto back = melodyFromText (melodyToText (m));
        // The text carries the scale's name but not its index, which always reads back as 0.
        m.scale = 0;
        EXPECT_EQ (back, m);
    }
}

TEST (MelodyText, ReadsWhatItCanAndKeepsDefaultsForTheRest)
{
    struct Case { const char* text; int root; const char* scaleName; float bpm; int bars; std::vector<Note> notes; };
    // Only notes with exactly four fields survive. Numbers are read from their leading characters,
    // so '7x' is 7, '+2' is 2 and '60q' is 60. A tempo or bars field with no number reads as 0,
    // and so do inf and nan.
    const Case cases[] = {
        { "9|dorian|120|4|0,2,57,100;16,2,60,90", 9, "dorian", 120.0f, 4, { { 0, 2, 57, 100 }, { 16, 2, 60, 90 } } },
        { "9|dorian|120|4|0,2,57;1,1,60,90,5;;x;2,1,61,80;", 9, "dorian", 120.0f, 4, { { 2, 1, 61, 80 } } },
        { "  -3|a|b|c|  7x,+2,60q,1;", -3, "a", 0.0f, 0, { { 7, 2, 60, 1 } } },
        { "4|phrygian| 1e2 |2||extra|fields", 4, "phrygian", 100.0f, 2, {} },
        { "4|x|inf|2|", 4, "x", 0.0f, 2, {} },
        { "4|x|nan|2|", 4, "x", 0.0f, 2, {} },
        { "1|2|3|4", 9, "", 122.0f, 4, {} }, // fewer than five fields: the default melody
        { "", 9, "", 122.0f, 4, {} },
    };
    for (const auto& c : cases)
    {
        const auto m = melodyFromText (c.text);
        EXPECT_EQ (m.root, c.root) << c.text;
        EXPECT_EQ (m.scale, 0) << c.text;
        EXPECT_EQ (m.scaleName, c.scaleName) << c.text;
        EXPECT_EQ (m.bpm, c.bpm) << c.text;
        EXPECT_EQ (m.bars, c.bars) << c.text;
        EXPECT_EQ (m.notes, c.notes) << c.text;
    }
}

TEST (MelodyText, ArbitraryBytesNeverBreakTheReader)
{
    Rng r (77);
    constexpr std::string_view alphabet = "|;,-+0123456789.e \tabc";
    for (int i = 0; i < 3000; ++i)
    {
        // Random texts that mix the format's own symbols with arbitrary bytes. Only the notes are
        // compared, and they must come back unchanged after a second write and read.
        std::string text ((std::size_t) r.below (80), ' ');
        for (auto& c : text)
            c = r.chance (0.2) ? (char) r.below (256) : alphabet[(std::size_t) r.below ((int) alphabet.size())];
        const auto m = melodyFromText (text);
        EXPECT_EQ (melodyFromText (melodyToText (m)).notes, m.notes);
    }
}

} // namespace
} // namespace kivo
