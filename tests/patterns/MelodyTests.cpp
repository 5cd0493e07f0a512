/*
 * Checks generateTechnoMelody across seeds, the four categories and the four styles: that it is
 * deterministic, that every note fits a four-bar loop of sixteen steps per bar and lies in its
 * key, and what shape each category must have. Key, scale and tempo arguments are tested as
 * overrides, and out-of-range values as falling back to a free choice. Melody::keyName is checked
 * for negative and extreme roots.
 */
#include "patterns/Scales.h"
#include "patterns/TechnoMelody.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace kivo
{
namespace
{

// Category and style indices as generateTechnoMelody takes them; the tests also pass values
// outside 0..3 to check the fallbacks.
constexpr int stab = 0, bass = 1, sequence = 2, atmos = 3;
constexpr int deep = 0, dub = 1, hypnotic = 2, raw = 3;

TEST (TechnoMelody, SameArgumentsGiveTheSameMelodyAndSeedsDiffer)
{
    // Both loops run to 4, one past the last category and style, so determinism is also checked
    // for out-of-range arguments.
    for (int category = 0; category <= 4; ++category)
        for (int style = 0; style <= 4; ++style)
        {
            const auto a = generateTechnoMelody (1234, category, style, -1, -1, 0.0f);
            EXPECT_EQ (a, generateTechnoMelody (1234, category, style, -1, -1, 0.0f));

            int different = 0;
            for (std::uint64_t seed = 1; seed <= 8; ++seed)
                different += generateTechnoMelody (seed, category, style, -1, -1, 0.0f) != a ? 1 : 0;
            // One of the eight other seeds may happen to give the same melody; more matches than
            // that would mean the seed barely reaches the output.
            EXPECT_GE (different, 7) << category << " " << style;
        }
}

TEST (TechnoMelody, EveryNoteIsAValidMidiNoteInsideTheLoopInStartOrder)
{
    for (std::uint64_t seed = 0; seed < 40; ++seed)
        for (int category = 0; category <= 3; ++category)
            for (int style = 0; style <= 3; ++style)
            {
                const auto m = generateTechnoMelody (seed, category, style, -1, -1, 0.0f);
                ASSERT_FALSE (m.notes.empty());
                EXPECT_EQ (m.bars, 4);
                EXPECT_EQ (m.scaleName, scaleNames[(std::size_t) m.scale]);
                for (const auto& n : m.notes)
                {
                    // Four bars of sixteen steps, so starts run 0..63.
                    EXPECT_TRUE (n.start >= 0 && n.start < 64);
                    // Lengths are in steps: 1 and 2 for short notes, and 31 for the held atmos
                    // chords, which end one step before the next chord at 32.
                    EXPECT_TRUE (n.length == 1 || n.length == 2 || n.length == 31);
                    EXPECT_TRUE (n.pitch >= 0 && n.pitch <= 127);
                    EXPECT_TRUE (n.velocity >= 1 && n.velocity <= 127);
                }
                EXPECT_TRUE (std::is_sorted (m.notes.begin(), m.notes.end(),
                                             [] (const Note& a, const Note& b) { return a.start < b.start; }));
            }
}

TEST (TechnoMelody, FixedScaleStillConsumesTheScaleDraw)
{
    for (std::uint64_t seed = 0; seed < 20; ++seed)
    {
        const auto free = generateTechnoMelody (seed, sequence, deep, -1, -1, 0.0f);
        const auto dorian = generateTechnoMelody (seed, sequence, deep, -1, 1, 0.0f);
        EXPECT_EQ (dorian.scale, 1);
        EXPECT_EQ (dorian.scaleName, "dorian");
        // Equal root and tempo show that fixing the scale leaves the seed's later random choices
        // unchanged.
        EXPECT_EQ (dorian.root, free.root);
        EXPECT_EQ (dorian.bpm, free.bpm);
        EXPECT_EQ (generateTechnoMelody (seed, sequence, deep, -1, 7, 0.0f), free); // out of range: free choice
    }
}

TEST (TechnoMelody, KeyIsTakenModuloTwelveAndHighKeysSitAnOctaveLower)
{
    // 14 wraps to 2, which is D.
    EXPECT_EQ (generateTechnoMelody (5, stab, deep, 14, -1, 0.0f).root, 2);

    // A bass line plays the root note or the octave below it (apart from a possible fill at the end).
    struct Case { int key; int rootNote; };
    // Keys 0..5 put the root at 48 + key (key 5 gives 53), and keys 6..11 an octave lower at 36 +
    // key (6 gives 42, 11 gives 47).
    for (const auto [key, rootNote] : { Case { 5, 53 }, Case { 6, 42 }, Case { 0, 48 }, Case { 11, 47 } })
        for (std::uint64_t seed = 0; seed < 10; ++seed)
        {
            const auto m = generateTechnoMelody (seed, bass, dub, key, -1, 0.0f);
            EXPECT_TRUE (m.notes[0].pitch == rootNote || m.notes[0].pitch == rootNote - 12) << key;
        }
}

TEST (TechnoMelody, TempoIsTheArgumentOrAnIntegerInTheStylesRange)
{
    // A positive tempo argument is used as given, fraction and all.
    EXPECT_EQ (generateTechnoMelody (3, stab, raw, -1, -1, 97.5f).bpm, 97.5f);

    struct Case { int style; float lo, hi; };
    // Style 9 is out of range and takes deep's 122..126.
    for (const auto [style, lo, hi] : { Case { deep, 122, 126 }, Case { dub, 118, 124 }, Case { hypnotic, 126, 132 },
                                        Case { raw, 141, 147 }, Case { 9, 122, 126 } })
    {
        std::set<float> seen;
        for (std::uint64_t seed = 0; seed < 60; ++seed)
        {
            // -4 is no tempo, so the style draws one.
            const float bpm = generateTechnoMelody (seed, atmos, style, -1, -1, -4.0f).bpm;
            EXPECT_TRUE (bpm >= lo && bpm <= hi) << style;
            EXPECT_EQ (bpm, std::floor (bpm));
            seen.insert (bpm);
        }
        // Every whole tempo in the range turns up within 60 seeds, e.g. raw's 141..147 gives seven
        // distinct values.
        EXPECT_EQ (seen.size(), (std::size_t) (hi - lo + 1)) << style;
    }
}

TEST (TechnoMelody, AtmosIsTwoHeldFourNoteChords)
{
    // 7 and -1 are not categories and fall back to atmos.
    for (const int category : { atmos, 7, -1 })
        for (std::uint64_t seed = 0; seed < 20; ++seed)
        {
            // Every fourth seed uses raw, so the chord shape is checked in two styles.
            const auto m = generateTechnoMelody (seed, category, seed % 4 == 0 ? raw : deep, -1, -1, 0.0f);
            ASSERT_EQ (m.notes.size(), 8u);
            for (std::size_t i = 0; i < 8; ++i)
            {
                // Notes 0..3 are the first chord at step 0 and notes 4..7 the second at step 32,
                // each held 31 steps.
                EXPECT_EQ (m.notes[i].start, i < 4 ? 0 : 32);
                EXPECT_EQ (m.notes[i].length, 31);
                EXPECT_TRUE (m.notes[i].velocity >= 64 && m.notes[i].velocity <= 76);
                if (i % 4 != 0)
                {
                    EXPECT_GT (m.notes[i].pitch, m.notes[i - 1].pitch); // chord tones in chord order
                }
            }
        }
}

TEST (TechnoMelody, EveryNoteLiesInItsKeyAndAtmosChordsStandOnTheRoot)
{
    const auto inScale = [] (const Melody& m, int pitch)
    {
        // Adding 12 before the second modulo keeps the step in 0..11 for pitches below the root:
        // pitch 5 with root 9 gives -4, then 8.
        const int step = ((pitch - m.root) % 12 + 12) % 12;
        const auto& steps = scaleSteps[(std::size_t) m.scale];
        return std::find (steps.begin(), steps.end(), step) != steps.end();
    };
    for (std::uint64_t seed = 0; seed < 40; ++seed)
        for (int category = 0; category <= 3; ++category)
            for (int style = 0; style <= 3; ++style)
            {
                const auto m = generateTechnoMelody (seed, category, style, -1, -1, 0.0f);
                SCOPED_TRACE (testing::Message() << "seed " << seed << " category " << category << " style " << style);
                for (const auto& n : m.notes)
                    ASSERT_TRUE (inScale (m, n.pitch)) << n.pitch << " in " << m.keyName();
                if (category == atmos)
                {
                    // Notes rise within each chord, so note 0 is the bottom of the first chord and
                    // note 4 the bottom of the second.
                    EXPECT_EQ (m.notes[0].pitch % 12, m.root) << "the first chord stands on the root";
                    EXPECT_NE (m.notes[4].pitch, m.notes[0].pitch) << "the second chord moves";
                }
            }
}

TEST (TechnoMelody, HypnoticSequenceAlwaysStartsOnTheDownbeat)
{
    // Two hundred seeds, since a late first note might show up for only a few of them.
    for (std::uint64_t seed = 0; seed < 200; ++seed)
        EXPECT_EQ (generateTechnoMelody (seed, sequence, hypnotic, -1, -1, 0.0f).notes.front().start, 0) << seed;
}

TEST (TechnoMelody, BassRepeatsItsBarExceptForTheFinalFill)
{
    for (const int style : { deep, dub, hypnotic, raw })
        for (std::uint64_t seed = 0; seed < 30; ++seed)
        {
            const auto m = generateTechnoMelody (seed, bass, style, -1, -1, 0.0f);
            // Each of the four bars holds the same number of notes, so note i lines up with note i
            // % perBar of the first bar, shifted 16 steps per bar.
            ASSERT_EQ (m.notes.size() % 4, 0u);
            const std::size_t perBar = m.notes.size() / 4;
            std::set<int> velocities;
            for (std::size_t i = 0; i < m.notes.size(); ++i)
            {
                const auto& n = m.notes[i];
                const auto& first = m.notes[i % perBar];
                EXPECT_EQ (n.start, first.start + 16 * (int) (i / perBar));
                EXPECT_EQ (n.length, 1);
                // The last two notes are the final fill and may leave the bar's pitches.
                if (i + 2 < m.notes.size())
                {
                    EXPECT_EQ (n.pitch, first.pitch);
                }
                velocities.insert (n.velocity);
            }
            // The repeated bar still varies its velocities.
            EXPECT_GT (velocities.size(), 1u);
        }
}

TEST (TechnoMelody, StabChordsMoveOnlyInTheThirdBar)
{
    for (std::uint64_t seed = 0; seed < 30; ++seed)
    {
        const auto m = generateTechnoMelody (seed, stab, deep, -1, -1, 0.0f);
        // Notes are grouped by bar through start / 16, which stays in 0..3 because every start is
        // below 64.
        std::array<std::set<int>, 4> pitchesByBar;
        for (const auto& n : m.notes)
            pitchesByBar[(std::size_t) (n.start / 16)].insert (n.pitch);
        // The second and fourth bars may only reuse the first bar's pitches, while the third is
        // left free; a first bar with no notes checks nothing.
        for (const std::size_t bar : { 1u, 3u })
            for (const int pitch : pitchesByBar[bar])
                EXPECT_TRUE (pitchesByBar[0].empty() || pitchesByBar[0].count (pitch) == 1) << seed;
    }
}

TEST (Melody, KeyNameUsesThePositiveRemainderOfTheRoot)
{
    // The default root 9 reads as A, followed by a space before the empty scale name.
    EXPECT_EQ (Melody().keyName(), "A ");

    struct Case { int root; const char* name; };
    // The remainder is always taken in 0..11: -3 gives 9 (A), -1 gives 11 (B), 13 gives 1 (C#). At
    // the ends of int, -2147483647 leaves 5 (F) and INT_MIN, written as -2147483647 - 1 because
    // 2147483648 is no int literal, leaves 4 (E).
    for (const auto [root, name] : { Case { 9, "A dorian" }, Case { -3, "A dorian" }, Case { -1, "B dorian" },
                                     Case { -12, "C dorian" }, Case { 13, "C# dorian" }, Case { -2147483647, "F dorian" }, Case { -2147483647 - 1, "E dorian" } })
    {
        Melody m;
        m.root = root;
        m.scaleName = "dorian";
        EXPECT_EQ (m.keyName(), name) << root;
    }
}

} // namespace
} // namespace kivo
