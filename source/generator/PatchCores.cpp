#include "PatchCores.h"

#include "Characters.h"
#include "seed/Draws.h"

#include <array>

namespace kivo
{

// Every value is taken from the stream in a fixed order: a saved code regenerates its patch from the
// same draws, so the order of statements here is part of the sound.

namespace
{

constexpr std::array<float, 3> unisonWeights { 4.0f, 3.0f, 1.0f }; // 1, 2 or 3 voices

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

} // namespace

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

} // namespace kivo
