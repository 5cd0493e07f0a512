#pragma once

#include "Sine.h"
#include "SoftClip.h"

#include <algorithm>

namespace kivo
{

/** The drive insert: one of three shapers at gain 1 + 8 × amount, blended with the dry signal. */
struct Drive
{
    static constexpr float threshold = 0.001f;
    static constexpr float asymmetricBias = 0.3f;
    static constexpr float biasOffset = 0.29223305f;    // softClip (0.3): keeps 0 at 0

    int type = 0;
    float gain = 1.0f;
    float normaliser = 1.0f;
    float mix = 0.0f;

    void set (int driveType, float amount, float wet)
    {
        type = driveType;
        gain = 1.0f + 8.0f * amount;
        normaliser = softClip (gain);
        mix = wet;
    }

    float shape (float x) const
    {
        switch (type)
        {
            case 0:  return softClip (gain * x) / normaliser;
            case 1:  return (softClip (gain * x + asymmetricBias) - biasOffset) / normaliser;
            // 0.9 sin (π/2 × clamp (g x, -6, 6)), the angle in turns.
            default: return 0.9f * sinTurns (0.25f * std::clamp (gain * x, -6.0f, 6.0f));
        }
    }

    /** Processes n samples in place. */
    void process (float* left, float* right, int n) const
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] += mix * (shape (left[i]) - left[i]);
            right[i] += mix * (shape (right[i]) - right[i]);
        }
    }
};

} // namespace kivo
