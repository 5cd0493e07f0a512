#include "PatchVariants.h"

#include "Characters.h"
#include "seed/Draws.h"

#include <array>

namespace kivo
{

namespace
{

/** The variant step's draws. u[1] picks the variant and u[2 …] set it; the raw draw[2] also gives
    a coin. Stabs take five draws, the others six, whichever variant is picked. */
struct VariantDraws
{
    std::array<std::uint64_t, 7> draw {};
    std::array<double, 7> u {};
};

VariantDraws drawVariant (Rng& variantStream, int category)
{
    const int numDraws = category == stab ? 5 : 6;
    VariantDraws v;
    for (int i = 1; i <= numDraws; ++i)
    {
        v.draw[(std::size_t) i] = variantStream.next();
        v.u[(std::size_t) i] = uniformOf (v.draw[(std::size_t) i]);
    }
    return v;
}

/** The resonance the variants that turn resonant take. */
float variantResonance (const VariantDraws& v) { return rangeAt (v.u[4], 0.3f, 0.6f); }

/** Half the decay, brighter, a strong short filter sweep and a noise click. */
void snappyStab (Patch& p, const VariantDraws& v)
{
    p.aD *= 0.5f;
    p.cutoff *= 1.6f;
    p.filterEnvAmt = rangeAt (v.u[2], 2.4f, 4.0f);
    p.fD = logRangeAt (v.u[3], 0.03f, 0.1f);
    p.noiseLevel = rangeAt (v.u[4], 0.03f, 0.08f);
    p.noiseDecay = logRangeAt (v.u[5], 0.003f, 0.01f);
}

/** Amplitude and filter rise together slowly; longer, brighter, with less sweep. */
void swellingStab (Patch& p, const VariantDraws& v)
{
    const float x = logRangeAt (v.u[2], 0.02f, 0.09f);
    p.aA = x;
    p.fA = x;
    p.aD *= 1.4f;
    p.aR *= 1.5f;
    p.cutoff *= 1.3f;
    p.filterEnvAmt *= 0.6f;
}

/** Held instead of plucked, twice as bright, resonant, sometimes through the band-pass. */
void sustainedStab (Patch& p, const VariantDraws& v)
{
    p.aS = rangeAt (v.u[2], 0.3f, 0.6f);
    p.fS = rangeAt (v.u[3], 0.2f, 0.5f);
    p.cutoff *= 2.0f;
    p.reso = variantResonance (v);
    if (v.u[5] < 0.4)
        p.filterType = 1;
}

/** Two detuned voices, less sub, brighter and held longer. */
void detunedBass (Patch& p, const VariantDraws& v)
{
    p.unison = 2;
    p.unisonDetune = rangeAt (v.u[2], 8.0f, 22.0f);
    p.unisonWidth = 0.0f;
    p.subLevel *= 0.7f;
    p.cutoff *= 1.3f;
    p.aS = rangeAt (v.u[3], 0.4f, 0.75f);
}

/** High resonance, a deep short filter sweep and glide. */
void acidBass (Patch& p, const VariantDraws& v)
{
    p.reso = rangeAt (v.u[2], 0.6f, 0.85f);
    p.filterEnvAmt = rangeAt (v.u[3], 2.5f, 4.5f);
    p.fD = logRangeAt (v.u[4], 0.05f, 0.14f);
    p.glide = logRangeAt (v.u[5], 0.02f, 0.06f);
    p.aS = rangeAt (v.u[6], 0.4f, 0.7f);
}

/** Much brighter with little resonance, and a longer decay. */
void openSequence (Patch& p, const VariantDraws& v, int style)
{
    p.cutoff *= 2.2f;
    p.reso = rangeAt (v.u[2], 0.1f, 0.3f);
    p.aD = style == raw ? logRangeAt (v.u[3], 0.15f, 0.3f) : logRangeAt (v.u[3], 0.15f, 0.5f);
    p.filterEnvAmt = (float) v.u[4] + 0.5f;
}

/** A noise burst and a very short decay without sustain, sometimes through the band-pass. */
void percussiveSequence (Patch& p, const VariantDraws& v)
{
    p.noiseLevel = rangeAt (v.u[2], 0.05f, 0.15f);
    p.noiseDecay = logRangeAt (v.u[3], 0.01f, 0.05f);
    p.noiseColor = rangeAt (v.u[4], 0.2f, 0.9f);
    p.aD = logRangeAt (v.u[5], 0.03f, 0.08f);
    p.aS = 0.0f;
    if (v.u[6] < 0.5)
        p.filterType = 1;
}

/** Long noise through a resonant band-pass. */
void noiseWash (Patch& p, const VariantDraws& v)
{
    p.noiseLevel = rangeAt (v.u[2], 0.15f, 0.35f);
    p.noiseDecay = 2.0f;
    p.noiseColor = rangeAt (v.u[3], 0.1f, 0.6f);
    p.filterType = 1;
    p.reso = variantResonance (v);
}

/** Fully held, two or three close voices, some sub, darker. */
void heldPad (Patch& p, const VariantDraws& v)
{
    p.aS = 0.9f;
    p.unison = 2 + (int) (v.draw[2] & 1u);
    p.unisonDetune = rangeAt (v.u[3], 3.0f, 8.0f);
    p.subLevel = rangeAt (v.u[4], 0.15f, 0.3f);
    p.cutoff *= 0.7f;
}

} // namespace

void applyVariant (Patch& p, Rng variantStream, int category, int style)
{
    const auto v = drawVariant (variantStream, category);

    if (category == stab)
    {
        const std::array<float, 4> weights { 3.0f, 2.0f, style == raw ? 0.0f : 1.5f, 1.5f };
        switch (pickWeightedAt (v.u[1], weights))
        {
            case 1:  snappyStab (p, v); break;
            case 2:  swellingStab (p, v); break;
            case 3:  sustainedStab (p, v); break;
            default: break;
        }
        return;
    }

    constexpr std::array<float, 3> weights { 3.0f, 2.0f, 2.0f };
    const int variant = pickWeightedAt (v.u[1], weights);
    if (variant == 0)
        return;
    const bool first = variant == 1;
    switch (category)
    {
        case bass:     first ? detunedBass (p, v) : acidBass (p, v); break;
        case sequence: first ? openSequence (p, v, style) : percussiveSequence (p, v); break;
        default:       first ? noiseWash (p, v) : heldPad (p, v); break;
    }
}

} // namespace kivo
