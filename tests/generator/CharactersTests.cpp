/*
 * Tests that pick a sound's characters from per-category and per-style weights, with user-key
 * affinity and a character mask applied in that order. They cover four things: how
 * `chooseCharacters` draws a first and sometimes a second character from an `Rng`, what
 * `applyCharacter` writes into a `Patch`, how `characterOf` reads the strongest character back out
 * of a patch, and the names. Weights are compared bit for bit, so each expected value must be the
 * exact float the code computes.
 */
#include "generator/Characters.h"

#include <gtest/gtest.h>

#include <string>

using namespace kivo;

TEST (Characters, StyleOverridesReplaceTheNamedWeights)
{
    // `index` is a position in the weights array that `characterWeights` returns, named through
    // the `character` constants.
    struct Case { int category, style, index; float expected; };
    const Case cases[] = {
        { stab, deep, character::fm, 2.5f },
        { stab, dub, character::resonador, 3.08f },
        { stab, dub, character::vocal, 2.6f },
        { bass, dub, character::vocal, 0x1.0a3d7p-1f },     // 1.3 × 0.4 in floats, not the rounded 0.52
        { bass, hypnotic, character::vocal, 0x1.1eb852p-1f }, // 1.4 × 0.4 in floats, not the rounded 0.56
        { sequence, hypnotic, character::fm, 2.86f },
        { atmos, raw, character::grano, 0.48f },
        { atmos, raw, character::golpeTono, 0.0f },
        { bass, raw, character::clasico, 2.0f },
    };
    // `EXPECT_EQ` on floats is exact, so an override that is a product must match the float result
    // of that product. The streamed values say which case failed.
    for (const auto& c : cases)
        EXPECT_EQ (characterWeights (c.category, c.style)[(std::size_t) c.index], c.expected)
            << c.category << " " << c.style << " " << c.index;
}

TEST (Characters, MaskRemovesCharactersAndMakesClasicoRarer)
{
    // A mask of zero removes nothing and leaves every weight as the table gives it.
    auto weights = characterWeights (stab, deep);
    applyCharacterMask (weights, 0u);
    EXPECT_EQ (weights, characterWeights (stab, deep));

    // A set bit removes the character at that index. The same call also lowers clasico, so that
    // masking other characters does not hand their share to clasico.
    applyCharacterMask (weights, (1u << character::fm) | (1u << character::grano));
    EXPECT_EQ (weights[character::fm], 0.0f);
    EXPECT_EQ (weights[character::grano], 0.0f);
    EXPECT_EQ (weights[character::clasico], 0x1.70a3d8p-2f); // 1.2 × 0.3 in floats
    EXPECT_EQ (weights[character::ring], 1.0f);

    // Bit zero alone removes nothing, yet clasico is lowered just as with the two-bit mask.
    auto bitZero = characterWeights (stab, deep);
    applyCharacterMask (bitZero, 1u);
    EXPECT_EQ (bitZero[character::clasico], 0x1.70a3d8p-2f);
}

TEST (Characters, AffinityScalesAllButClasicoAndNeverMakesAtmosHit)
{
    const auto key = UserKey::fromString ("affinity");
    auto weights = characterWeights (atmos, deep);
    const auto base = weights;
    // Affinity leaves clasico, the first index, as it was. For atmos, golpeTono stays at zero, so
    // no key can make it drawable. The loop starts at 1 to skip clasico.
    applyCharacterAffinity (weights, key, atmos);
    EXPECT_EQ (weights[character::clasico], base[character::clasico]);
    EXPECT_EQ (weights[character::golpeTono], 0.0f);
    for (int k = 1; k < numCharacters; ++k)
    {
        const auto i = (std::size_t) k;
        // Every other weight stays between half and 1.6 times its base, whatever the key.
        EXPECT_GE (weights[i], base[i] * 0.5f);
        EXPECT_LE (weights[i], base[i] * 1.6f);
    }
}

TEST (Characters, ClasicoFirstMakesNoFurtherDraw)
{
    // Only clasico can be drawn when every other character is masked out.
    const auto key = UserKey::fromString ("clasico");
    Patch patch;
    // Both generators share a seed, so `reference` shows where the stream would be after a known
    // number of draws.
    Rng rng (5), reference (5);
    // 0xfe sets bits 1 to 7, removing every character but clasico.
    chooseCharacters (patch, rng, key, 0xfeu);
    // Exactly one draw is consumed: choosing clasico first makes no second draw and changes
    // nothing in the patch.
    reference.next();
    EXPECT_EQ (rng.next(), reference.next());
    EXPECT_EQ (patch, Patch {});
}

TEST (Characters, SecondCharacterIsAnotherOneAtHalfStrength)
{
    // Only fm and grano (and a rarer clasico) are allowed. The first choice is the stream's first
    // draw; a second character, when there is one, is the other of the two at half strength.
    const auto key = UserKey::fromString ("second");
    // Clears the fm and grano bits from 0xfe, so the mask removes every character except clasico,
    // fm and grano.
    const unsigned onlyFmAndGrano = 0xfeu & ~((1u << character::fm) | (1u << character::grano));
    // Rebuilds the weights `chooseCharacters` uses, in the same order: affinity first, then mask.
    // This lets the expected first choice be computed independently.
    auto weights = characterWeights (sequence, deep);
    applyCharacterAffinity (weights, key, sequence);
    applyCharacterMask (weights, onlyFmAndGrano);

    Patch plain;
    plain.category = sequence;

    int seconds = 0;
    for (std::uint64_t seed = 0; seed < 300; ++seed)
    {
        Patch patch;
        patch.category = sequence;
        Rng rng (seed);
        chooseCharacters (patch, rng, key, onlyFmAndGrano);

        // A fresh `Rng` with the same seed gives the stream's first draw, so this is the character
        // `chooseCharacters` drew first.
        const int first = Rng (seed).pickWeighted (weights);
        SCOPED_TRACE (seed);
        if (first == character::clasico)
        {
            EXPECT_EQ (patch, plain);
        }
        else if (first == character::fm)
        {
            // fm at full strength gives at least 0.3. Any crush comes from grano as a
            // half-strength second, so it stays at or below 0.35.
            EXPECT_GE (patch.fmAmt, 0.3f);
            EXPECT_LE (patch.crushAmt, 0.35f);
            seconds += patch.crushAmt > 0.0f;
        }
        else
        {
            ASSERT_EQ (first, character::grano);
            // Mirror of the fm branch: grano first gives crush of at least 0.15, and fm as a
            // half-strength second stays at or below 0.9.
            EXPECT_GE (patch.crushAmt, 0.15f);
            EXPECT_LE (patch.fmAmt, 0.9f);
            seconds += patch.fmAmt > 0.0f;
        }
    }
    // Counts seeds out of 300 that brought a second character; more than 60 means at least 20 %.
    EXPECT_GT (seconds, 60) << "about 45 % of the first choices bring a second";
}

TEST (Characters, GolpeTonoIsNotScaledByStrength)
{
    for (std::uint64_t seed = 0; seed < 50; ++seed)
    {
        Patch full, half;
        Rng a (seed), b (seed);
        // Same seed, full and half strength: the pitch envelope must come out identical, with a
        // magnitude of 3 or more.
        applyCharacter (full, a, character::golpeTono, 1.0f);
        applyCharacter (half, b, character::golpeTono, 0.5f);
        ASSERT_EQ (full.pitchEnvAmt, half.pitchEnvAmt);
        ASSERT_GE (std::abs (full.pitchEnvAmt), 3.0f);
    }
}

TEST (Characters, CharacterOfPicksTheStrongestAboveThreshold)
{
    struct Case { const char* what; Patch patch; int expected; };
    Patch tie;
    // fm 1.8 and crush 0.7 score equally, and the tie must resolve to fm.
    tie.fmAmt = 1.8f;
    tie.crushAmt = 0.7f;
    Patch weak;
    // 0.111 and 0.122 lie on either side of the threshold. The pitch drop of -1 in `weak` does not
    // lift it above the threshold either.
    weak.fmAmt = 0.2f;               // a score of 0.111
    weak.pitchEnvAmt = -1.0f;
    Patch justAbove;
    justAbove.fmAmt = 0.22f;         // a score of 0.122
    Patch negativeHit;
    // A downward pitch hit counts by its magnitude, so -6 outweighs the fold of 0.3.
    negativeHit.pitchEnvAmt = -6.0f;
    negativeHit.foldAmt = 0.3f;
    Patch vowel;
    vowel.vowelMix = 0.5f;
    vowel.ringMix = 0.2f;

    const Case cases[] = {
        { "default", Patch {}, character::clasico },
        { "tie goes to the lower index", tie, character::fm },
        { "below the threshold", weak, character::clasico },
        { "just above the threshold", justAbove, character::fm },
        { "magnitude of a downward hit", negativeHit, character::golpeTono },
        { "vowel over ring", vowel, character::vocal },
    };
    for (const auto& c : cases)
        EXPECT_EQ (characterOf (c.patch), c.expected) << c.what;
}

TEST (Characters, Names)
{
    // Index 8 and index -1 are both outside the table and both fall back to "clasico".
    EXPECT_EQ (std::string (characterName (character::golpeTono)), "golpe-tono");
    EXPECT_EQ (std::string (characterName (character::resonador)), "resonador");
    EXPECT_EQ (std::string (characterName (8)), "clasico");
    EXPECT_EQ (std::string (characterName (-1)), "clasico");
}
