/*
 * Picks the characters a generated patch gets and reads them back from a patch. Weights start per
 * category, are changed by style, scaled by an affinity seeded from the user key and cut by a user
 * mask. `chooseCharacters` draws one character at full strength and sometimes a second at half,
 * and each character sets its own parameters from the random source. `characterOf` scores a
 * patch's amounts against each character's full generated scale to name its main one.
 */
#include "Characters.h"

#include <cmath>

namespace kivo
{

using namespace character;

namespace
{
    // Rows follow category order; columns follow character order as in characterName, with clasico
    // first.
    constexpr std::array<CharacterWeights, 4> baseWeights {{
        { 1.2f, 2.5f, 1.5f, 1.0f, 2.2f, 2.0f, 0.6f, 0.6f }, // Stab
        { 2.0f, 2.2f, 2.0f, 0.3f, 0.4f, 0.4f, 2.0f, 0.8f }, // Bass
        { 0.8f, 2.2f, 1.2f, 1.6f, 2.6f, 1.6f, 1.0f, 1.0f }, // Sequence
        { 1.0f, 1.0f, 0.4f, 1.2f, 2.2f, 2.4f, 0.0f, 0.3f }, // Atmos
    }};

    // Per-category value the Dub and Hypnotic vocal weights are products of.
    constexpr std::array<float, 4> vocalBase { 2.0f, 0.4f, 1.6f, 2.4f };
    constexpr float dubVocalFactor = 1.3f;
    constexpr float hypnoticVocalFactor = 1.4f;

    constexpr std::array<float, 4> dubResonador { 3.08f, 0.56f, 3.64f, 3.08f };
    constexpr std::array<float, 4> hypnoticFm { 3.25f, 2.86f, 2.86f, 1.3f };
    constexpr std::array<std::array<float, 3>, 4> rawPlegadoRingGrano {{
        { 2.25f, 1.3f, 0.96f }, { 3.0f, 0.39f, 1.28f }, { 1.8f, 2.08f, 1.6f }, { 0.6f, 1.56f, 0.48f },
    }};

    constexpr float maskedClasicoFactor = 0.3f;
    constexpr double secondCharacterChance = 0.45;
    constexpr float secondStrength = 0.5f;

    constexpr std::array<float, 8> fmRatios { 0.5f, 1.0f, 2.0f, 3.0f, 1.5f, 3.5f, 7.0f, 1.41f };
    constexpr std::array<float, 8> fmRatioWeights { 1.0f, 2.0f, 2.0f, 2.0f, 1.5f, 1.5f, 1.0f, 1.0f };
    constexpr std::array<float, 5> bassFmRatioWeights { 3.0f, 3.0f, 2.0f, 0.5f, 0.5f }; // over the first five ratios
    constexpr std::array<float, 6> ringRatios { 0.5f, 1.5f, 2.01f, 2.76f, 3.53f, 0.71f };
    constexpr std::array<float, 4> combRatios { 1.0f, 0.5f, 2.0f, 1.5f };
    constexpr std::array<float, 4> combRatioWeights { 4.0f, 2.0f, 1.0f, 1.0f };

    // A character counts only once its amount reaches this share of its full generated scale.
    constexpr float characterThreshold = 0.12f;

    float withStrength (float strength, float value) { return strength * value; }
}

CharacterWeights characterWeights (int category, int style)
{
    const auto cat = (std::size_t) category;
    auto weights = baseWeights[cat];
    // Each style replaces only its own characters' weights; any other style keeps the base row.
    switch (style)
    {
        case dub:
            weights[resonador] = dubResonador[cat];
            weights[vocal] = dubVocalFactor * vocalBase[cat];
            break;
        case hypnotic:
            weights[fm] = hypnoticFm[cat];
            weights[vocal] = hypnoticVocalFactor * vocalBase[cat];
            break;
        case raw:
            weights[plegado] = rawPlegadoRingGrano[cat][0];
            weights[ring] = rawPlegadoRingGrano[cat][1];
            weights[grano] = rawPlegadoRingGrano[cat][2];
            break;
        default:
            break;
    }
    return weights;
}

void applyCharacterAffinity (CharacterWeights& weights, const UserKey& key, int category)
{
    // The seed comes from the user key and the category, so a user gets the same affinity for a
    // category on every call; k starts at 1, so clasico is never scaled.
    Rng affinity (combine (key.hash ("character"), (std::uint64_t) category));
    for (int k = 1; k < numCharacters; ++k)
        weights[(std::size_t) k] *= affinity.range (0.5f, 1.6f);
}

void applyCharacterMask (CharacterWeights& weights, unsigned mask)
{
    // An empty mask leaves every weight unchanged, clasico included.
    if (mask == 0)
        return;

    // Bit k removes character k; bit 0 is never read, so clasico can't be masked out, only cut to
    // 0.3 of its weight.
    for (int k = 1; k < numCharacters; ++k)
        if ((mask >> k) & 1u)
            weights[(std::size_t) k] = 0.0f;

    weights[clasico] *= maskedClasicoFactor;
}

void applyCharacter (Patch& patch, Rng& rng, int c, float strength)
{
    const bool isBass = patch.category == bass;
    const bool isAtmos = patch.category == atmos;

    switch (c)
    {
        case fm:
            // Bass draws only from the first five ratios, 0.5 to 1.5.
            patch.fmRatio = isBass ? fmRatios[(std::size_t) rng.pickWeighted (bassFmRatioWeights)]
                                   : fmRatios[(std::size_t) rng.pickWeighted (fmRatioWeights)];
            // Strength scales only the amount; the ratio and decay are drawn in full.
            patch.fmAmt = withStrength (strength, isAtmos ? rng.range (0.3f, 0.8f) : rng.range (0.3f, 1.8f));
            patch.fmDecay = isAtmos ? rng.logRange (0.4f, 2.0f)
                          : isBass  ? rng.logRange (0.03f, 0.15f)
                                    : rng.logRange (0.03f, 0.4f);
            break;

        case plegado:
            patch.foldAmt = withStrength (strength, isBass ? rng.range (0.15f, 0.55f) : rng.range (0.15f, 0.8f));
            break;

        case ring:
        {
            const float ratio = ringRatios[(std::size_t) rng.below ((int) ringRatios.size())];
            // Detunes the picked ratio by up to 0.5% either way.
            patch.ringRatio = ratio * rng.range (0.995f, 1.005f);
            patch.ringMix = withStrength (strength, isAtmos ? rng.range (0.25f, 0.6f) : rng.range (0.25f, 0.9f));
            break;
        }

        case resonador:
            patch.combRatio = combRatios[(std::size_t) rng.pickWeighted (combRatioWeights)];
            // Feedback is not scaled by strength; only the mix is.
            patch.combFb = isAtmos ? rng.range (0.8f, 0.93f) : rng.range (0.6f, 0.93f);
            patch.combMix = withStrength (strength, rng.range (0.35f, 0.85f));
            break;

        case vocal:
            patch.vowelA = rng.range (0.0f, 4.0f);
            patch.vowelB = rng.range (0.0f, 4.0f);
            patch.vowelMix = withStrength (strength, rng.range (0.45f, 0.95f));
            // A formant sweep slower than this is heard as a static vowel.
            if (patch.lfoRate < 0.1f)
                patch.lfoRate = rng.logRange (0.1f, 0.6f);
            break;

        case golpeTono:
        {
            // A pitch hit is either there or not: the strength does not scale it.
            const float magnitude = isBass ? rng.range (5.0f, 24.0f) : rng.range (3.0f, 12.0f);
            // Upward in 85% of draws, downward otherwise.
            patch.pitchEnvAmt = rng.chance (0.85) ? magnitude : -magnitude;
            patch.pitchEnvDecay = isBass ? rng.logRange (0.006f, 0.05f) : rng.logRange (0.006f, 0.03f);
            break;
        }

        case grano:
            patch.crushAmt = withStrength (strength, rng.range (0.15f, 0.7f));
            break;

        default:
            break;
    }
}

void chooseCharacters (Patch& patch, Rng& rng, const UserKey& key, unsigned mask)
{
    auto weights = characterWeights (patch.category, patch.style);
    applyCharacterAffinity (weights, key, patch.category);
    applyCharacterMask (weights, mask);

    const int first = rng.pickWeighted (weights);
    applyCharacter (patch, rng, first, 1.0f);

    // A clasico first pick ends the choice; otherwise a second character follows 45% of the time.
    if (first == clasico || ! rng.chance (secondCharacterChance))
        return;

    // Zeroing the first pick and clasico makes the second pick a different, non-clasico character.
    weights[(std::size_t) first] = 0.0f;
    weights[clasico] = 0.0f;
    applyCharacter (patch, rng, rng.pickWeighted (weights), secondStrength);
}

int characterOf (const Patch& patch)
{
    // Each amount is divided by the top of its range at full strength: fmAmt 0.9 scores 0.5, and a
    // pitch hit of -6 scores 0.5.
    const std::array<float, numCharacters> scores {
        0.0f,
        patch.fmAmt / 1.8f,
        patch.foldAmt / 0.8f,
        patch.ringMix / 0.9f,
        patch.combMix / 0.85f,
        patch.vowelMix / 0.95f,
        std::fabs (patch.pitchEnvAmt) / 12.0f,
        patch.crushAmt / 0.7f,
    };

    int best = clasico;
    // A character wins only with a score above 0.12, and ties keep the lower index: a patch whose
    // only amount is fmAmt 0.2 scores 0.11 and stays clasico.
    float bestScore = characterThreshold;
    for (int k = 1; k < numCharacters; ++k)
    {
        if (scores[(std::size_t) k] > bestScore)
        {
            best = k;
            bestScore = scores[(std::size_t) k];
        }
    }
    return best;
}

const char* characterName (int c)
{
    constexpr std::array<const char*, numCharacters> names {
        "clasico", "fm", "plegado", "ring", "resonador", "vocal", "golpe-tono", "grano"
    };
    // Any index outside the table reads as clasico.
    return c >= 0 && c < numCharacters ? names[(std::size_t) c] : "clasico";
}

} // namespace kivo
