#include "SoundGenerator.h"

#include "Characters.h"
#include "PatchCores.h"
#include "PatchEffects.h"
#include "PatchVariants.h"
#include "seed/Draws.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kivo
{

// Every value below is taken from the stream in a fixed order: a saved code regenerates its patch
// from the same draws, so the order of statements here is part of the sound. `randomPatch` alone
// fixes the order of the steps; the category cores, the variants and the master chain's draws are
// steps of their own (PatchCores, PatchVariants, PatchEffects), and the voice's remaining draws are
// here.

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

    float clamp01 (float x) { return std::clamp (x, 0.0f, 1.0f); }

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
