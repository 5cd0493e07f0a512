/*
 * Derives the constants a group of voices renders with from one voice's runtime patch and its own
 * coefficients, and tells whether two voices would derive the same ones.
 */
#include "VoicePatchConstants.h"

#include "../SoftClip.h"

#include <algorithm>
#include <cmath>

namespace kivo
{

VoicePatchConstants VoicePatchConstants::of (const Voice& v)
{
    const Patch& p = v.runtime->patch;
    VoicePatchConstants c;
    c.patch = &p;
    c.unison = std::clamp (p.unison, 1, Voice::maxUnison);
    // Unison 4 gives 1.4 / sqrt(4) = 0.7.
    c.unisonGain = 1.4f / std::sqrt ((float) c.unison);
    for (int j = 0; j < c.unison; ++j)
    {
        // Spreads voices evenly from -width to +width: unison 3 with width 1 gives -1, 0, 1, so
        // voice 0 sits fully left (1, 0) and voice 2 fully right (0, 1).
        const float spread = c.unison == 1 ? 0.0f : (2.0f * (float) j / (float) (c.unison - 1) - 1.0f) * p.unisonWidth;
        c.unisonLeft[(std::size_t) j] = (1.0f - spread) * 0.5f;
        c.unisonRight[(std::size_t) j] = (1.0f + spread) * 0.5f;
    }
    c.drive = p.preDrive * 4.0f + 1.0f;
    c.driveNormaliser = softClip (c.drive);
    c.crushLimit = p.crushAmt * 10.0f + 1.0f;
    // Below render version 2, crushStep keeps its default of 1.
    if (playedRender (p.render) >= 2)
        c.crushStep = crushReferenceRate / v.sampleRate;
    c.twiceRate = playedRender (p.render) >= 3;
    c.noiseLow = OnePoleGains::fromShare (v.noiseLowCoefficient);
    c.noiseDecay = v.noiseDecay;
    c.fmDepth = OnePoleGains::fromPole (v.fmCoefficient);

    c.fmOn = p.fmAmt > stageThreshold;
    c.subOn = p.subLevel > stageThreshold;
    c.foldOn = p.foldAmt > stageThreshold;
    c.ringOn = p.ringMix > stageThreshold;
    c.crushOn = p.crushAmt > stageThreshold;
    c.driveOn = p.preDrive > stageThreshold;
    c.vowelOn = p.vowelMix > stageThreshold;
    c.combOn = p.combMix > stageThreshold;
    return c;
}

bool VoicePatchConstants::shared (const Voice& a, const Voice& b)
{
    // The same runtime means the same patch; the three coefficients are compared because `of`
    // reads them from the voice.
    return a.runtime == b.runtime && a.noiseLowCoefficient == b.noiseLowCoefficient && a.noiseDecay == b.noiseDecay
           && a.fmCoefficient == b.fmCoefficient;
}

} // namespace kivo
