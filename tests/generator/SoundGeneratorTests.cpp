/*
 * Tests the patch generator's search. Candidates are drawn from a key, a code, a category, a style
 * and an attempt index, and the same inputs always give the same candidate. generate walks the
 * attempts in order and returns the first acceptable candidate that is not too similar to its
 * history. mutate varies a parent patch under a new code. One shared generator built from a fixed
 * key serves the tests that only read. Tests that add to a history build their own generator from
 * the same key, so they draw the same candidates without touching the shared one.
 */
#include "generator/SoundAnalysis.h"
#include "generator/SoundGenerator.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace
{
    // A function-local static, built on first use and shared by every test here. Nothing adds to
    // its history, so its results don't depend on the order the tests run in.
    const SoundGenerator& generator()
    {
        static const SoundGenerator g (UserKey::fromString ("generate"));
        return g;
    }

    // The range an accepted, levelled patch's outGain is expected to fall in.
    void expectLevelled (const Patch& p)
    {
        EXPECT_GE (p.outGain, 0.05f);
        EXPECT_LE (p.outGain, 10.0f);
    }
}

TEST (SoundGenerator, OpenCategoryIsDrawnFromTheStyleAndRecorded)
{
    const auto code = generator().makeCode (1);
    // Attempt 0 with an open category shows which category this code and style draw; generate has
    // to record that same one.
    const auto drawn = generator().candidate (code, -1, raw, 0u, 0).category;
    // Both -1 and 7 are expected to act as an open category, so out-of-range values fall back to
    // the drawn one.
    for (const int open : { -1, 7 })
    {
        const auto p = generator().generate (code, open, raw, 0u);
        EXPECT_EQ (p.category, drawn) << open;
        EXPECT_EQ (p.code, code);
        EXPECT_EQ (p.style, raw);
        expectLevelled (p);
    }

    const auto fixed = generator().generate (code, sequence, 9, 0u);
    EXPECT_EQ (fixed.category, sequence);
    EXPECT_EQ (fixed.style, raw) << "the style is clamped to 0..3";
}

TEST (SoundGenerator, EmptyHistoryReturnsTheFirstAcceptableAttempt)
{
    const auto code = generator().makeCode (2);
    int first = -1;
    Patch expected;
    // Replays the search by hand: with an empty history nothing can be too similar, so generate
    // must return the first attempt that acceptable passes.
    for (int i = 0; i < SoundGenerator::numAttempts && first < 0; ++i)
    {
        // acceptable levels the patch in place, so the copy kept here carries the levelled gain
        // that generate returns.
        expected = generator().candidate (code, stab, dub, 0u, i);
        if (generator().acceptable (expected))
            first = i;
    }
    ASSERT_GE (first, 0);

    const auto p = generator().generate (code, stab, dub, 0u);
    EXPECT_EQ (p, expected);
    // A second call with the same inputs must give the identical patch.
    EXPECT_EQ (p, generator().generate (code, stab, dub, 0u));

    // The accepted patch plays at the category's loudness target.
    const auto f = analyze (p, 48000.0f);
    ASSERT_TRUE (f.valid);
    EXPECT_NEAR (f.level, 0.06f, 0.02f);
}

TEST (SoundGenerator, HistoryTurnsAwaySoundsHeardBefore)
{
    const auto code = generator().makeCode (3);
    // Same key, so the same candidates as the shared generator, but with a history of its own that
    // this test can fill.
    SoundGenerator g (generator().getKey());
    const auto usual = g.generate (code, bass, deep, 0u);
    const auto heard = analyze (usual, 48000.0f);
    EXPECT_TRUE (g.tooSimilar (heard) == false);

    g.addToHistory (heard);
    EXPECT_TRUE (g.tooSimilar (heard));
    // With the usual result's features remembered, the search must pass over that attempt and land
    // on a different patch.
    const auto fresh = g.generate (code, bass, deep, 0u);
    EXPECT_NE (fresh, usual);
    EXPECT_FALSE (g.tooSimilar (analyze (fresh, 48000.0f)));
}

TEST (SoundGenerator, UnusableSoundsAreRejectedWithoutLevelling)
{
    // Starts from an accepted patch, so each change below is the only reason for a rejection.
    const auto accepted = generator().generate (generator().makeCode (7), bass, deep, 0u);

    auto silent = accepted;
    silent.outGain = 0.0f;
    EXPECT_FALSE (generator().acceptable (silent));
    EXPECT_EQ (silent.outGain, 0.0f);

    auto tooBright = accepted;       // far above the bass window of 45 to 700 Hz
    tooBright.filterType = 2;
    tooBright.cutoff = 9000.0f;
    tooBright.outGain = 1.0f;
    EXPECT_FALSE (generator().acceptable (tooBright));
    EXPECT_EQ (tooBright.outGain, 1.0f);

    auto again = accepted;
    // Resetting to unit gain repeats the levelling that produced the accepted gain, so both gains
    // match exactly.
    again.outGain = 1.0f;
    ASSERT_TRUE (generator().acceptable (again));
    EXPECT_EQ (again.outGain, accepted.outGain) << "levelling starts from the patch at unit gain";
}

TEST (SoundGenerator, LateAttemptsAreReturnedEvenWhenFamiliar)
{
    // Remember every usable candidate of the search: the first 30 attempts are then all turned
    // away as familiar, and the first usable attempt from 30 on is returned although familiar too.
    const auto code = generator().makeCode (8);
    SoundGenerator g (generator().getKey());
    Patch expected;
    bool found = false;
    for (int i = 0; i < SoundGenerator::numAttempts; ++i)
    {
        auto p = g.candidate (code, sequence, hypnotic, 0u, i);
        if (! g.acceptable (p))
            continue;
        // Every usable candidate is remembered, including those before noveltyAttempts, so each
        // one is familiar by the time generate runs.
        g.addToHistory (analyze (p, 48000.0f));
        // From noveltyAttempts on, familiarity no longer turns a candidate away; the first usable
        // one at or past it is what generate must return.
        if (i >= SoundGenerator::noveltyAttempts && ! found)
        {
            expected = p;
            found = true;
        }
    }
    ASSERT_TRUE (found);
    EXPECT_EQ (g.generate (code, sequence, hypnotic, 0u), expected);
}

TEST (SoundGenerator, FallbackIsTheSimplifiedLastResort)
{
    const auto code = generator().makeCode (9);
    // Attempt index numAttempts, one past the last searched attempt, yields the fallback
    // candidate.
    const auto fallback = generator().candidate (code, -1, dub, 0u, SoundGenerator::numAttempts);
    EXPECT_EQ (fallback.code, code);
    EXPECT_EQ (fallback.wa.tA, 2);
    EXPECT_EQ (fallback.wa.mix, 0.0f);
    EXPECT_EQ (fallback.oscBLevel, 0.0f);
    EXPECT_EQ (fallback.outGain, 1.0f);
    EXPECT_EQ (fallback.category, generator().candidate (code, -1, dub, 0u, 0).category);
}

TEST (SoundGenerator, HistoryKeepsTheNewest128)
{
    SoundGenerator g (generator().getKey());
    // 129 entries with centroids 0 to 128 is one more than maxHistory, so the oldest (0) is
    // dropped and 1 to 128 remain.
    for (int i = 0; i < 129; ++i)
    {
        SoundFeatures f;
        f.logCentroid = (float) i;
        g.addToHistory (f);
    }
    ASSERT_EQ (g.getHistory().size(), SoundGenerator::maxHistory);
    EXPECT_EQ (g.getHistory().front().logCentroid, 1.0f);
    EXPECT_EQ (g.getHistory().back().logCentroid, 128.0f);
}

// The first mutation attempt as an independent derivation of the draws gives it (it is accepted).
TEST (SoundGenerator, MutationMatchesGoldenValues)
{
    // A key of its own, so the values below depend only on this key, these two codes and amount
    // 0.3.
    const SoundGenerator g (UserKey::fromString ("kivo"));
    const auto parent = g.candidate ("XP88XSP78", bass, dub, 0u, 0);
    const auto child = g.mutate (parent, "SW33VMG43", 0.3f);
    EXPECT_EQ (child.code, "SW33VMG43");
    EXPECT_EQ (child.parent, "XP88XSP78");
    // Exact float equality: any change to the order of the draws or to their arithmetic breaks
    // these.
    EXPECT_EQ (child.wa.a0[0], 0.308246404f);
    EXPECT_EQ (child.wb.fh, 7.66417599f);
    EXPECT_EQ (child.wb.ph, 0.394162953f);
    EXPECT_EQ (child.cutoff, 154.46373f);
    EXPECT_EQ (child.aD, 0.214178249f);
    EXPECT_EQ (child.mod[0].amt, 0.120030068f);
}

TEST (SoundGenerator, MutateWithAmountZeroOnlyClampsAndRelevels)
{
    auto parent = generator().generate (generator().makeCode (4), bass, deep, 0u);
    // These values lie past mutate's limits, which clamp them to 0.8, 150 and 0.95 as expected
    // below.
    parent.reso = 0.85f;
    parent.cutoff = 100.0f;
    parent.aS = 1.0f;

    const auto child = generator().mutate (parent, "NEWCODE22", 0.0f);
    // The child only takes the new code when the clamped patch is acceptable; otherwise the input
    // comes back, as in the last test.
    ASSERT_EQ (child.code, "NEWCODE22") << "the clamped parent should still be acceptable";
    EXPECT_EQ (child.parent, parent.code);
    EXPECT_EQ (child.reso, 0.8f);
    EXPECT_EQ (child.cutoff, 150.0f);
    EXPECT_EQ (child.aS, 0.95f);
    EXPECT_EQ (child.wa.a0, parent.wa.a0);
    EXPECT_EQ (child.wb.ph, parent.wb.ph);
    expectLevelled (child);
}

TEST (SoundGenerator, MutateVariesOnlyTheSoundShapingFields)
{
    const auto parent = generator().generate (generator().makeCode (5), sequence, hypnotic, 0u);
    const auto child = generator().mutate (parent, "ABCDEFG23", 0.3f);
    ASSERT_EQ (child.code, "ABCDEFG23");
    // The same parent, code and amount must give the same child.
    EXPECT_EQ (child, generator().mutate (parent, "ABCDEFG23", 0.3f));
    EXPECT_NE (child.cutoff, parent.cutoff);
    EXPECT_NE (child.wa.a0, parent.wa.a0);

    struct Kept { const char* field; bool same; };
    // Fields mutation must leave alone; each entry records whether the value stayed equal and is
    // named so a failure says which.
    const Kept kept[] = {
        { "wa.tA", child.wa.tA == parent.wa.tA }, { "wb.fw", child.wb.fw == parent.wb.fw },
        { "wa.ph", child.wa.ph == parent.wa.ph }, { "unison", child.unison == parent.unison },
        { "aA", child.aA == parent.aA }, { "fx", child.fx == parent.fx },
        { "delayFb", child.delayFb == parent.delayFb }, { "pitchEnvAmt", child.pitchEnvAmt == parent.pitchEnvAmt },
        { "mod src", child.mod[0].src == parent.mod[0].src }, { "glide", child.glide == parent.glide },
    };
    for (const auto& k : kept)
        EXPECT_TRUE (k.same) << k.field;
}

TEST (SoundGenerator, MutateGivesBackTheInputWhenNothingIsUsable)
{
    // A high-passed bass is far above the bass window whatever the small steps do.
    auto parent = generator().generate (generator().makeCode (6), bass, deep, 0u);
    parent.filterType = 2;
    parent.cutoff = 9000.0f;
    parent.parent = "OLDPARENT";
    // An unusable parent with amount 0 comes back unchanged, its code and parent fields included.
    EXPECT_EQ (generator().mutate (parent, "ZZZZZZZ99", 0.0f), parent);
}
