#include "SoundGenerator.h"

#include "Characters.h"
#include "seed/Draws.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace kivo
{

// Every value below is taken from the stream in a fixed order: a saved code regenerates its patch
// from the same draws, so the order of statements here is part of the sound.

namespace
{
    constexpr std::array<std::array<float, 6>, 4> shapeTypeWeights {{
        { 2.0f, 2.0f, 4.0f, 1.5f, 2.0f, 3.0f }, // Stab
        { 1.0f, 3.0f, 1.0f, 2.0f, 1.0f, 5.0f }, // Bass
        { 2.0f, 3.0f, 1.0f, 3.0f, 3.0f, 4.0f }, // Sequence
        { 1.0f, 1.0f, 5.0f, 1.0f, 4.0f, 1.0f }, // Atmos
    }};

    constexpr double dnaWaveTypeChance = 0.15;

    struct Interval { float lo, hi; };
    constexpr std::array<Interval, 4> tiltBase { { { -2.2f, -0.4f }, { -3.0f, -0.8f }, { -1.4f, 0.4f }, { -4.0f, -1.5f } } };
    constexpr float secondWaveTiltOffset = 0.5f;

    constexpr std::array<float, 3> bassSemis { 0.0f, 12.0f, 7.0f };
    constexpr std::array<float, 3> bassSemiWeights { 5.0f, 3.0f, 1.0f };
    constexpr std::array<float, 7> otherSemis { 0.0f, 12.0f, 7.0f, -12.0f, 19.0f, 24.0f, 5.0f };
    constexpr std::array<float, 7> otherSemiWeights { 4.0f, 3.0f, 1.5f, 1.0f, 1.0f, 0.5f, 0.5f };

    constexpr std::array<float, 3> unisonWeights { 4.0f, 3.0f, 1.0f }; // 1, 2 or 3 voices

    /** One entry of a category's modulation option list. */
    struct Opt
    {
        int src, dst;
        float lo, hi, weight;
    };

    constexpr std::array<Opt, 4> stabOpts { { { 0, 0, 0.1f, 0.4f, 3.0f }, { 3, 2, 0.1f, 0.4f, 2.0f }, { 1, 2, 0.1f, 0.5f, 2.0f }, { 2, 0, 0.1f, 0.3f, 1.0f } } };
    constexpr std::array<Opt, 3> bassOpts { { { 0, 0, 0.1f, 0.4f, 2.0f }, { 2, 2, 0.2f, 0.6f, 2.0f }, { 0, 3, 0.05f, 0.25f, 1.0f } } };
    constexpr std::array<Opt, 4> sequenceOpts { { { 1, 2, 0.2f, 0.9f, 4.0f }, { 1, 0, 0.1f, 0.4f, 2.0f }, { 3, 2, 0.1f, 0.4f, 2.0f }, { 0, 1, 0.1f, 0.5f, 1.0f } } };
    constexpr std::array<Opt, 4> atmosOpts { { { 1, 0, 0.1f, 0.4f, 3.0f }, { 1, 1, 0.1f, 0.5f, 2.0f }, { 1, 2, 0.1f, 0.6f, 2.0f }, { 1, 5, 0.1f, 0.4f, 1.0f } } };

    std::span<const Opt> modOptions (int category)
    {
        switch (category)
        {
            case bass: return bassOpts;
            case sequence: return sequenceOpts;
            case atmos: return atmosOpts;
            default: return stabOpts;
        }
    }

    constexpr std::array<float, 5> delayDivWeights { 1.0f, 4.0f, 1.0f, 4.0f, 0.3f };

    float clamp01 (float x) { return std::clamp (x, 0.0f, 1.0f); }

    void stabCore (Patch& p, Rng& rng, int style, float d)
    {
        p.unison = 1 + rng.pickWeighted (unisonWeights);
        p.unisonDetune = 3.0f + 10.0f * d;
        p.unisonWidth = rng.range (0.2f, 0.7f);
        p.aA = rng.logRange (0.001f, 0.006f);
        p.aD = style == dub ? rng.logRange (0.2f, 0.9f)
             : style == raw ? rng.logRange (0.07f, 0.3f)
                            : rng.logRange (0.2f, 0.6f);
        p.aS = 0.0f;
        p.aR = style == raw ? rng.logRange (0.05f, 0.2f) : rng.logRange (0.15f, 0.5f);
        p.fA = 0.001f;
        p.fD = rng.logRange (0.06f, 0.35f);
        p.fS = rng.range (0.0f, 0.1f);
        p.fR = 0.3f;
        p.cutoff = rng.logRange (180.0f, 900.0f);
        p.filterEnvAmt = rng.range (1.2f, 3.2f);
        p.reso = rng.range (0.08f, 0.45f);
        p.noiseLevel = rng.chance (0.3) ? rng.range (0.01f, 0.06f) : 0.0f;
        p.noiseDecay = rng.logRange (0.004f, 0.02f);
        p.subLevel = 0.0f;
    }

    void bassCore (Patch& p, Rng& rng, int style)
    {
        p.aA = rng.logRange (0.001f, 0.004f);
        p.unison = 1;
        p.unisonDetune = 0.0f;
        p.unisonWidth = 0.0f;
        p.aD = rng.logRange (0.08f, 0.35f);
        p.aS = rng.range (0.0f, 0.6f);
        p.aR = rng.logRange (0.03f, 0.12f);
        p.fA = 0.001f;
        p.fD = rng.logRange (0.04f, 0.2f);
        p.fS = rng.range (0.0f, 0.3f);
        p.fR = 0.1f;
        p.cutoff = style == raw ? rng.logRange (90.0f, 520.0f) : rng.logRange (90.0f, 380.0f);
        p.filterEnvAmt = style == raw ? rng.range (0.8f, 3.6f) : rng.range (0.8f, 2.8f);
        p.reso = style == raw ? rng.range (0.1f, 0.68f) : rng.range (0.1f, 0.55f);
        p.subLevel = rng.range (0.35f, 0.7f);
        p.subShape = 0;
        p.keytrack = 0.3f;
        p.glide = rng.chance (0.25) ? rng.logRange (0.01f, 0.04f) : 0.0f;
    }

    void sequenceCore (Patch& p, Rng& rng, int style, float d)
    {
        p.unison = 1 + rng.pickWeighted (unisonWeights);
        p.unisonDetune = 3.0f + 12.0f * d;
        p.unisonWidth = rng.range (0.2f, 0.6f);
        p.aA = rng.logRange (0.001f, 0.004f);
        p.aD = style == raw ? rng.logRange (0.03f, 0.16f) : rng.logRange (0.06f, 0.28f);
        p.aS = style == raw ? rng.range (0.0f, 0.08f) : rng.range (0.0f, 0.2f);
        p.aR = style == raw ? rng.logRange (0.04f, 0.1f) : rng.logRange (0.04f, 0.18f);
        p.fA = 0.001f;
        p.fD = rng.logRange (0.04f, 0.22f);
        p.fR = 0.15f;
        p.fS = rng.range (0.0f, 0.15f);
        p.cutoff = rng.logRange (200.0f, 1200.0f);
        p.filterEnvAmt = rng.range (1.5f, 4.2f);
        p.reso = style == hypnotic ? rng.range (0.35f, 0.82f) : rng.range (0.35f, 0.72f);
        p.subLevel = 0.0f;
    }

    void atmosCore (Patch& p, Rng& rng, float d)
    {
        p.unison = 3 + rng.below (3);
        p.unisonDetune = 8.0f + 18.0f * d;
        p.unisonWidth = rng.range (0.6f, 1.0f);
        p.aA = rng.logRange (0.5f, 2.2f);
        p.aD = rng.logRange (0.8f, 2.5f);
        p.aS = rng.range (0.55f, 0.9f);
        p.aR = rng.logRange (1.5f, 3.5f);
        p.fA = rng.logRange (0.5f, 2.0f);
        p.fD = rng.logRange (0.8f, 3.0f);
        p.fS = rng.range (0.3f, 0.8f);
        p.fR = 1.5f;
        p.cutoff = rng.logRange (250.0f, 1400.0f);
        p.filterEnvAmt = rng.range (0.2f, 1.0f);
        p.reso = rng.range (0.05f, 0.35f);
        p.subLevel = rng.chance (0.25) ? rng.range (0.05f, 0.18f) : 0.0f;
        p.noiseLevel = rng.chance (0.4) ? rng.range (0.02f, 0.08f) : 0.0f;
        p.noiseDecay = rng.logRange (0.5f, 1.5f);
        p.noiseColor = rng.range (0.1f, 0.5f);
    }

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

    /** The variant step: a few whole-sound alternatives per category, drawn from a forked stream
        so that the main stream's later draws do not depend on which variant was taken. Variant 0
        keeps the sound as its category drew it. */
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

    void drawModulation (Patch& p, Rng& rng, int category)
    {
        const auto options = modOptions (category);
        std::array<float, 4> weights {};
        for (std::size_t i = 0; i < options.size(); ++i)
            weights[i] = options[i].weight;
        const std::span<const float> optionWeights (weights.data(), options.size());

        p.numMods = 1 + rng.below (3);
        for (int i = 0; i < p.numMods; ++i)
        {
            const auto& option = options[(std::size_t) rng.pickWeighted (optionWeights)];
            const float a = rng.range (option.lo, option.hi);
            // Morph destinations sometimes move backwards; the others always add.
            const bool positive = option.dst > 1 || rng.chance (0.8);
            auto& slot = p.mod[(std::size_t) i];
            slot.src = option.src;
            slot.dst = option.dst;
            slot.amt = positive ? a : -a;
        }
    }

    /** Where the two wavetables play, and the second oscillator's level, interval and detune. */
    void drawOscillatorMix (Patch& p, Rng& rng, int category)
    {
        p.wtPosA = rng.range (0.0f, 0.6f);
        p.wtPosB = rng.range (0.0f, 1.0f);
        p.oscBLevel = rng.chance (0.6) ? rng.range (0.1f, 0.55f) : 0.0f;
        p.oscBSemi = category == bass ? bassSemis[(std::size_t) rng.pickWeighted (bassSemiWeights)]
                                      : otherSemis[(std::size_t) rng.pickWeighted (otherSemiWeights)];
        p.oscBDetune = rng.range (-10.0f, 10.0f);
        p.subShape = rng.below (2);
    }

    /** The detune amount, then the category's unison, envelopes, filter, sub and noise. */
    void drawCategoryCore (Patch& p, Rng& rng, int category, int style, const UserDna& dna)
    {
        const float d = pullToward (rng.range (0.0f, 1.0f), dna.detune);
        switch (category)
        {
            case bass: bassCore (p, rng, style); break;
            case sequence: sequenceCore (p, rng, style, d); break;
            case atmos: atmosCore (p, rng, d); break;
            default: stabCore (p, rng, style, d); break;
        }
    }

    /** The user's DNA opens or closes every cutoff a little; no draw. */
    void applyBrightness (Patch& p, const UserDna& dna) { p.cutoff *= std::exp2 (dna.brightness * 0.2f * 1.2f); }

    /** Key tracking for all but bass (bass keeps its own), and sometimes a band-passed atmosphere. */
    void drawKeyTracking (Patch& p, Rng& rng, int category)
    {
        if (category != bass)
        {
            p.keytrack = rng.range (0.3f, 0.8f);
            if (category == atmos && rng.chance (0.2))
                p.filterType = 1;
        }
    }

    void drawPreDrive (Patch& p, Rng& rng, int category, int style, const UserDna& dna)
    {
        if (rng.chance (category == bass || style == raw ? 0.6 : 0.35))
        {
            const float k = style == raw ? rng.range (0.05f, 0.7f) : rng.range (0.05f, 0.5f);
            p.preDrive = pullToward (k, 0.5f * dna.grit);
        }
        else
        {
            p.preDrive = 0.0f;
        }
    }

    void drawVelocity (Patch& p, Rng& rng)
    {
        p.velToFilter = rng.range (0.15f, 0.5f);
        p.velToAmp = rng.range (0.3f, 0.6f);
    }

    void drawLfo (Patch& p, Rng& rng, int category, int style)
    {
        const std::array<float, 3> lfoShapeWeights { 4.0f, 2.0f, style == hypnotic ? 2.0f : 1.0f };
        p.lfoShape = rng.pickWeighted (lfoShapeWeights);
        p.lfoRate = category == atmos ? rng.logRange (0.03f, 0.25f)
                  : style == hypnotic ? rng.logRange (0.08f, 3.0f)
                                      : rng.logRange (0.08f, 1.2f);
    }

    /** The order of drive, chorus and delay: two swaps shuffle the three. */
    void drawEffectOrder (Patch& p, Rng& rng)
    {
        std::array<int, 3> order { driveEffect, chorusEffect, delayEffect };
        std::swap (order[2], order[(std::size_t) rng.below (3)]);
        std::swap (order[1], order[(std::size_t) rng.below (2)]);
        p.fx = order;
    }

    void drawDrive (Patch& p, Rng& rng, int style, const UserDna& dna)
    {
        p.driveType = rng.below (3);
        const double driveChance = style == raw ? 0.75 : 0.3 + 0.3 * (double) dna.grit;
        if (rng.chance (driveChance))
            p.driveMix = style == raw ? rng.range (0.15f, 0.75f) : rng.range (0.15f, 0.6f);
        else
            p.driveMix = 0.0f;
        p.driveAmt = pullToward (rng.range (0.05f, 0.5f), 0.6f * dna.grit);
    }

    void drawChorus (Patch& p, Rng& rng, int category)
    {
        if (category == atmos || rng.chance (0.15))
            p.chorusMix = rng.range (0.1f, 0.4f);
        else
            p.chorusMix = 0.0f;
        p.chorusRate = rng.logRange (0.1f, 0.8f);
        p.chorusDepth = rng.range (0.3f, 1.0f);
    }

    /** The delay's division, feedback and tone, the reverb's size and damping, the tape's drive and wow. */
    void drawDelayReverbTape (Patch& p, Rng& rng, int style, const UserDna& dna)
    {
        p.delayDiv = rng.pickWeighted (delayDivWeights);
        p.delayFb = style == dub ? rng.range (0.4f, 0.72f) : rng.range (0.4f, 0.6f);
        p.delayTone = rng.range (0.12f, 0.45f);
        p.revSize = rng.range (0.72f, 0.97f);
        p.revDamp = rng.range (0.4f, 0.85f);
        p.tapeDrive = 0.1f * dna.grit + rng.range (0.1f, 0.3f);
        p.tapeWow = (style == dub ? 0.25f : 0.0f) + rng.range (0.2f, 0.6f);
    }

    /** How much delay and reverb the category mixes in for a `space` of 0 … 1; bass stays dry. */
    void mixSpace (Patch& p, int category, int style, float space)
    {
        switch (category)
        {
            case bass:
                p.delayMix = 0.0f;
                p.revMix = 0.0f;
                p.chorusMix = 0.0f;
                p.tapeDrive += 0.1f;
                break;
            case sequence:
                p.delayMix = (style == dub ? 0.1f : 0.0f) + space * (style == raw ? 0.1f : 0.18f) + (style == raw ? 0.05f : 0.12f);
                p.revMix = 0.15f * space + (style == raw ? 0.04f : 0.08f);
                break;
            case atmos:
                p.delayMix = 0.06f + 0.15f * space;
                p.revMix = 0.32f + 0.2f * space;
                break;
            default:
                p.delayMix = 0.15f * space + (style == dub ? 0.32f : style == raw ? 0.1f : 0.2f);
                p.revMix = 0.18f * space + (style == raw ? 0.08f : 0.15f);
                break;
        }
    }
}

WaveSpec SoundGenerator::randomWave (Rng& rng, int category, bool second) const
{
    // Callers pass 0..3; the clamp only keeps a stray value from reading outside the tables.
    const auto cat = (std::size_t) std::clamp (category, 0, 3);
    const auto& typeWeights = shapeTypeWeights[cat];

    WaveSpec w;
    w.tA = rng.chance (dnaWaveTypeChance) ? dna.waveTypeA : rng.pickWeighted (typeWeights);
    w.tB = rng.chance (dnaWaveTypeChance) ? dna.waveTypeB : rng.pickWeighted (typeWeights);
    w.mix = rng.chance (0.5) ? rng.range (0.0f, 0.5f) : 0.0f;

    // How far a shape parameter travels from the first frame to the last.
    const float sigma = category == atmos ? 0.45f : 0.3f;
    for (std::size_t k = 0; k < 4; ++k)
    {
        w.a0[k] = rng.range (0.0f, 1.0f);
        w.a1[k] = clamp01 (w.a0[k] + sigma * (float) rng.gauss());
        w.b0[k] = rng.range (0.0f, 1.0f);
        w.b1[k] = clamp01 (w.b0[k] + sigma * (float) rng.gauss());
    }

    w.tilt = pullToward (rng.range (tiltBase[cat].lo, tiltBase[cat].hi), dna.tilt);
    if (second)
        w.tilt -= secondWaveTiltOffset;

    const float fh = rng.logRange (2.0f, 30.0f);
    const float fg = rng.range (0.0f, 2.5f);
    w.fh = pullToward (fh, dna.formantCenter);
    w.fg = pullToward (fg, dna.formantGain);
    w.fw = rng.range (0.8f, 5.0f);
    w.oe = pullToward (rng.range (-0.9f, 0.6f), dna.oddEven);
    w.ph = (float) rng.uniform();
    return w;
}

Patch SoundGenerator::randomPatch (Rng& rng, int category, int style, unsigned characterMask) const
{
    category = std::clamp (category, 0, 3);
    style = std::clamp (style, 0, 3);

    Patch p;
    p.category = category;
    p.style = style;

    p.wa = randomWave (rng, category, false);
    p.wb = randomWave (rng, category, true);
    drawOscillatorMix (p, rng, category);
    drawCategoryCore (p, rng, category, style, dna);
    applyVariant (p, rng.fork ("variant"), category, style);
    applyBrightness (p, dna);
    drawKeyTracking (p, rng, category);
    drawPreDrive (p, rng, category, style, dna);
    drawVelocity (p, rng);
    drawLfo (p, rng, category, style);
    drawModulation (p, rng, category);
    drawEffectOrder (p, rng);
    drawDrive (p, rng, style, dna);
    drawChorus (p, rng, category);
    // The space is drawn before the delay's settings and pulled toward the DNA after them.
    const float space = rng.range (0.0f, 1.0f);
    drawDelayReverbTape (p, rng, style, dna);
    mixSpace (p, category, style, pullToward (space, dna.space));
    chooseCharacters (p, rng, key, characterMask);

    p.outGain = 1.0f;
    p.sanitize();
    return p;
}

int SoundGenerator::characterOf (const Patch& patch) { return kivo::characterOf (patch); }

const char* SoundGenerator::characterName (int character) { return kivo::characterName (character); }

} // namespace kivo
