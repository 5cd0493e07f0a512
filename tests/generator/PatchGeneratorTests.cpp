/*
 * Tests how SoundGenerator builds patches. A candidate built from a sound code must match recorded
 * field values exactly. A randomPatch must be reproducible from the same Rng stream. Per-category
 * rules and structural limits must hold across many streams. Every test shares one generator built
 * from the key "kivo", and forManyPatches feeds it a separate, repeatable stream for each index.
 */
#include "generator/Characters.h"
#include "generator/SoundGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace kivo;

namespace
{
    const SoundGenerator& generator()
    {
        // A function-local static, built on first use and shared by every test here; the key
        // "kivo" is the one whose codes SoundCodeTests records, so the codes below line up with
        // those.
        static const SoundGenerator g (UserKey::fromString ("kivo"));
        return g;
    }

    /** Many raw patches of one category and style, each from its own stream. */
    template <typename Check>
    void forManyPatches (int category, int style, Check&& check, int count = 300)
    {
        for (int i = 0; i < count; ++i)
        {
            // Combining a fixed seed with the index gives each iteration its own stream, and the
            // same stream on every run, so a failing patch can be reproduced.
            Rng rng (combine (0x5eedu, (std::uint64_t) i));
            check (generator().randomPatch (rng, category, style, 0u));
        }
    }
}

// Fields of the raw candidates that an independent derivation of the draws gives for the key "kivo".
TEST (PatchGenerator, CandidatesMatchGoldenValues)
{
    struct Case
    {
        const char* code;
        int category, style, attempt;
        int expectedCategory;
        float cutoff, aD, waFh, wbA13, revMix;
        int unison, numMods;
        std::array<int, 3> fx;
        int character;
    };
    // These codes are makeCode(0) to makeCode(3) for "kivo". The first case passes category -1 and
    // expects bass, so the category comes out as something other than the one passed. Floats are
    // compared with exact equality, so any change in draw order or arithmetic fails.
    const Case cases[] = {
        { "GQ26SXU94", -1, dub, 0, bass, 258.3977966308594f, 0.1545063704252243f, 24.077260971069336f, 0.3925667107105255f, 0.0f, 1, 1, { 1, 2, 0 }, character::fm },
        { "XP88XSP78", stab, raw, 2, stab, 1407.159423828125f, 0.29920846223831177f, 8.218607902526855f, 0.07432746887207031f, 0.21487098932266235f, 1, 1, { 1, 0, 2 }, character::ring },
        { "MT25YEY89", sequence, hypnotic, 1, sequence, 682.1051025390625f, 0.14525027573108673f, 25.906538009643555f, 0.5399008393287659f, 0.12615884840488434f, 1, 1, { 0, 2, 1 }, character::golpeTono },
        { "LM28BZF94", atmos, deep, 4, atmos, 949.9485473632812f, 1.253641963005066f, 8.037748336791992f, 1.0f, 0.4828207492828369f, 5, 3, { 2, 0, 1 }, character::vocal },
    };
    for (const auto& c : cases)
    {
        const auto p = generator().candidate (c.code, c.category, c.style, 0u, c.attempt);
        SCOPED_TRACE (c.code);
        EXPECT_EQ (p.code, c.code);
        EXPECT_EQ (p.category, c.expectedCategory);
        EXPECT_EQ (p.cutoff, c.cutoff);
        EXPECT_EQ (p.aD, c.aD);
        EXPECT_EQ (p.wa.fh, c.waFh);
        EXPECT_EQ (p.wb.a1[3], c.wbA13);
        EXPECT_EQ (p.revMix, c.revMix);
        EXPECT_EQ (p.unison, c.unison);
        EXPECT_EQ (p.numMods, c.numMods);
        EXPECT_EQ (p.fx, c.fx);
        EXPECT_EQ (characterOf (p), c.character);
        // Every case expects outGain exactly 1.0 for a raw candidate.
        EXPECT_EQ (p.outGain, 1.0f);
    }
}

TEST (PatchGenerator, SameStreamGivesSamePatch)
{
    for (int category = 0; category < 4; ++category)
    {
        // Both streams start from the same seed; comparing their states afterwards shows that both
        // patches took the same number of draws, not only that they have equal fields.
        Rng a (77), b (77);
        EXPECT_EQ (generator().randomPatch (a, category, hypnotic, 0u), generator().randomPatch (b, category, hypnotic, 0u));
        EXPECT_EQ (a.getState(), b.getState());
    }
}

TEST (PatchGenerator, BassPatchesKeepTheirShape)
{
    forManyPatches (bass, dub, [] (const Patch& p)
    {
        EXPECT_TRUE (p.unison == 1 || p.unison == 2);
        EXPECT_EQ (p.subShape, 0);
        EXPECT_EQ (p.delayMix, 0.0f);
        EXPECT_EQ (p.revMix, 0.0f);
        EXPECT_EQ (p.chorusMix, 0.0f);
        // Checked as exact values, so bass keytrack must be set to 0.3 rather than drawn.
        EXPECT_EQ (p.keytrack, 0.3f);
        EXPECT_TRUE (p.oscBSemi == 0.0f || p.oscBSemi == 12.0f || p.oscBSemi == 7.0f);
    });
}

TEST (PatchGenerator, AtmosAlwaysHasChorusAndNeverAPitchHit)
{
    forManyPatches (atmos, raw, [] (const Patch& p)
    {
        EXPECT_GT (p.chorusMix, 0.0f);
        EXPECT_EQ (p.pitchEnvAmt, 0.0f);
        EXPECT_GE (p.unison, 2);
        if (p.vowelMix > 0.0f)
        {
            EXPECT_GE (p.lfoRate, 0.1f) << "a vowel sweep is never slower than 0.1 Hz";
        }
    });
}

TEST (PatchGenerator, RawStabNeverTakesTheSlowAttackVariant)
{
    // Only the slow-attack variant gives a Stab an attack of 20 ms or more.
    int slowWithoutRaw = 0;
    // With style raw, no stab may reach the 20 ms attack.
    forManyPatches (stab, raw, [] (const Patch& p) { EXPECT_LT (p.aA, 0.02f); });
    // The deep run proves the slow variant does occur, so the raw check above is not passing only
    // because the variant is rare.
    forManyPatches (stab, deep, [&slowWithoutRaw] (const Patch& p) { slowWithoutRaw += p.aA >= 0.02f; });
    EXPECT_GT (slowWithoutRaw, 0);
}

TEST (PatchGenerator, StructureIsAlwaysWellFormed)
{
    // Indexed by category 0 to 3: the mod destinations allowed for that category.
    const std::array<std::set<int>, 4> destinations { std::set<int> { 0, 2 }, { 0, 2, 3 }, { 0, 1, 2 }, { 0, 1, 2, 5 } };
    for (int category = 0; category < 4; ++category)
    {
        for (int style = 0; style < 4; ++style)
        {
            // 40 streams for each of the 16 category and style pairs gives 640 patches.
            forManyPatches (category, style, [&] (const Patch& p)
            {
                auto order = p.fx;
                std::sort (order.begin(), order.end());
                // Sorting must give exactly {0, 1, 2}, so fx is a permutation of the three effect
                // slots.
                EXPECT_EQ (order, (std::array<int, 3> { 0, 1, 2 }));
                EXPECT_TRUE (p.numMods >= 1 && p.numMods <= 3);
                for (int i = 0; i < p.numMods; ++i)
                    EXPECT_TRUE (destinations[(std::size_t) category].contains (p.mod[(std::size_t) i].dst));
                auto sanitized = p;
                // sanitize must leave the patch unchanged, so the generator already keeps every
                // field inside the limits sanitize enforces.
                sanitized.sanitize();
                EXPECT_EQ (sanitized, p);
                EXPECT_EQ (p.category, category);
                EXPECT_EQ (p.style, style);
            }, 40);
        }
    }
}
