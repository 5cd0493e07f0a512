#include "../Voice.h"

#include <algorithm>

namespace kivo
{

// Envelopes and the steal, hand-over or carry-over fades run ahead of the audio stages: they do not depend on the
// audio, and they tell where a fade ends, the last sample the chunk computes.
Voice::Chunk Voice::planChunk (int remaining, float* gain)
{
    Chunk c;
    if (tick >= controlInterval - 1)
    {
        updateControl();
        c.length = std::min (controlInterval, remaining);
        tick = c.length - 1;
    }
    else
    {
        c.length = std::min (controlInterval - 1 - tick, remaining);
        tick += c.length;
    }
    c.count = c.length;

    const Patch& p = runtime->patch;
    const float velocityFactor = (1.0f - p.velToAmp) + velocity * p.velToAmp;
    const bool fading = pending || retiring;
    const auto holding = [] (const Envelope& e) { return e.stage == Envelope::sustainStage || e.stage == Envelope::idle; };
    if (! fading && ! rising && holding (ampEnv) && holding (filterEnv))
    {
        // Both envelopes hold their levels: stepping them would change nothing.
        c.steady = true;
        c.steadyGain = velocityFactor * ampEnv.level * ampFactor;
        return c;
    }
    for (int s = 0; s < c.length; ++s)
    {
        ampEnv.step();
        filterEnv.step();
        float g = velocityFactor * ampEnv.level * ampFactor;
        if (fading)
        {
            fadeLevel -= fadeStep;
            if (fadeLevel <= 0.0f)
            {
                c.count = s + 1;
                c.fadeEnds = true;
                break;
            }
            g *= fadeLevel;
        }
        else if (rising)
        {
            fadeLevel += riseStep;
            if (fadeLevel >= 1.0f)
            {
                fadeLevel = 1.0f;
                rising = false;
            }
            g *= fadeLevel;
        }
        gain[s] = g;
    }
    return c;
}

} // namespace kivo
