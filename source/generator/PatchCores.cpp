/*
 * Draws the category-specific part of a patch: the unison voices, the amplitude and filter
 * envelopes, the filter, and the sub, noise and glide settings. A detune amount is drawn first and
 * pulled toward the user's DNA, then one of four cores runs, with any unknown category taking the
 * stab core. The filter draws are shared through `drawFilter`, so each core differs there only in
 * its intervals.
 */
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

struct Interval { float lo, hi; };

/** Where a category's filter envelope (after its attack) and filter are drawn from. */
struct FilterDraws
{
    // Ranges a value is drawn from.
    Interval decay, sustain;
    // The filter release is a constant, not a draw.
    float release;
    Interval cutoff, envelopeAmount, resonance;
};

/** Every category draws these in the same order, right after the filter envelope's attack. */
void drawFilter (Patch& p, Rng& rng, const FilterDraws& f)
{
    // Five calls on the stream, in this order; changing the order or adding a call here changes
    // the filter of every category.
    p.fD = rng.logRange (f.decay.lo, f.decay.hi);
    p.fS = rng.range (f.sustain.lo, f.sustain.hi);
    p.fR = f.release;
    p.cutoff = rng.logRange (f.cutoff.lo, f.cutoff.hi);
    p.filterEnvAmt = rng.range (f.envelopeAmount.lo, f.envelopeAmount.hi);
    p.reso = rng.range (f.resonance.lo, f.resonance.hi);
}

// `d` only widens the unison detune: 3 at d 0 up to 13 at d 1.
void stabCore (Patch& p, Rng& rng, int style, float d)
{
    p.unison = 1 + rng.pickWeighted (unisonWeights);
    p.unisonDetune = 3.0f + 10.0f * d;
    p.unisonWidth = rng.range (0.2f, 0.7f);
    p.aA = rng.logRange (0.001f, 0.006f);
    // Each branch makes exactly one draw, so the draws that follow line up the same way whichever
    // style is chosen.
    p.aD = style == dub ? rng.logRange (0.2f, 0.9f)
         : style == raw ? rng.logRange (0.07f, 0.3f)
                        : rng.logRange (0.2f, 0.6f);
    p.aS = 0.0f;
    p.aR = style == raw ? rng.logRange (0.05f, 0.2f) : rng.logRange (0.15f, 0.5f);
    p.fA = 0.001f;
    drawFilter (p, rng, { .decay = { 0.06f, 0.35f }, .sustain = { 0.0f, 0.1f }, .release = 0.3f,
                          .cutoff = { 180.0f, 900.0f }, .envelopeAmount = { 1.2f, 3.2f }, .resonance = { 0.08f, 0.45f } });
    // The level range is drawn only when the chance hits, while the noise decay is always drawn.
    p.noiseLevel = rng.chance (0.3) ? rng.range (0.01f, 0.06f) : 0.0f;
    p.noiseDecay = rng.logRange (0.004f, 0.02f);
    p.subLevel = 0.0f;
}

// Bass takes no detune: it keeps a single voice.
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
    const bool rawBass = style == raw;
    // Raw bass only raises the upper bounds; the number of draws is unchanged.
    drawFilter (p, rng, { .decay = { 0.04f, 0.2f }, .sustain = { 0.0f, 0.3f }, .release = 0.1f,
                          .cutoff = { 90.0f, rawBass ? 520.0f : 380.0f }, .envelopeAmount = { 0.8f, rawBass ? 3.6f : 2.8f },
                          .resonance = { 0.1f, rawBass ? 0.68f : 0.55f } });
    p.subLevel = rng.range (0.35f, 0.7f);
    p.subShape = 0;
    p.keytrack = 0.3f;
    // The glide time is drawn only when the chance hits.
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
    drawFilter (p, rng, { .decay = { 0.04f, 0.22f }, .sustain = { 0.0f, 0.15f }, .release = 0.15f,
                          .cutoff = { 200.0f, 1200.0f }, .envelopeAmount = { 1.5f, 4.2f },
                          .resonance = { 0.35f, style == hypnotic ? 0.82f : 0.72f } });
    p.subLevel = 0.0f;
}

void atmosCore (Patch& p, Rng& rng, float d)
{
    // Atmospheres always stack at least three voices.
    p.unison = 3 + rng.below (3);
    p.unisonDetune = 8.0f + 18.0f * d;
    p.unisonWidth = rng.range (0.6f, 1.0f);
    p.aA = rng.logRange (0.5f, 2.2f);
    p.aD = rng.logRange (0.8f, 2.5f);
    p.aS = rng.range (0.55f, 0.9f);
    p.aR = rng.logRange (1.5f, 3.5f);
    p.fA = rng.logRange (0.5f, 2.0f);
    drawFilter (p, rng, { .decay = { 0.8f, 3.0f }, .sustain = { 0.3f, 0.8f }, .release = 1.5f,
                          .cutoff = { 250.0f, 1400.0f }, .envelopeAmount = { 0.2f, 1.0f }, .resonance = { 0.05f, 0.35f } });
    p.subLevel = rng.chance (0.25) ? rng.range (0.05f, 0.18f) : 0.0f;
    p.noiseLevel = rng.chance (0.4) ? rng.range (0.02f, 0.08f) : 0.0f;
    p.noiseDecay = rng.logRange (0.5f, 1.5f);
    p.noiseColor = rng.range (0.1f, 0.5f);
}

} // namespace

// The detune draw comes before the switch, so bass, which ignores it, still consumes it, and every
// core starts at the same point in the stream.
void drawCategoryCore (Patch& p, Rng& rng, int category, int style, const UserDna& dna)
{
    const float d = pullToward (rng.range (0.0f, 1.0f), dna.detune);
    switch (category)
    {
        case bass: bassCore (p, rng, style); break;
        case sequence: sequenceCore (p, rng, style, d); break;
        case atmos: atmosCore (p, rng, d); break;
        // Any category value other than bass, sequence or atmos gets the stab core.
        default: stabCore (p, rng, style, d); break;
    }
}

} // namespace kivo
