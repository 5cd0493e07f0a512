#pragma once

#include "ShaperMeans.h"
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
    static constexpr float sineLimit = 6.0f;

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
            default: return 0.9f * sinTurns (0.25f * std::clamp (gain * x, -sineLimit, sineLimit));
        }
    }

    /** The shaper's mean over the step from `before` to `now`, in the same units as `shape`. */
    float meanShape (float before, float now) const
    {
        using namespace shaperMeans;
        switch (type)
        {
            case 0:  return softClipMeanOf (gain * before, gain * now) / normaliser;
            case 1:  return (softClipMeanOf (gain * before + asymmetricBias, gain * now + asymmetricBias) - biasOffset) / normaliser;
            default: return 0.9f * clampedSineMeanOf (gain * before, gain * now, sineLimit);
        }
    }

    /** Processes n samples in place, each step shaped by its mean (render version 3): much less of
        what the shaper makes above the band folds back onto it. At the rate itself, not at twice it:
        an oversampler's delay would jump in the dry signal each time the insert came in or went out
        under a held chord. `beforeLeft` / `beforeRight` hold the last input and are moved on. */
    void processMeans (float* left, float* right, int n, float& beforeLeft, float& beforeRight) const
    {
        for (int i = 0; i < n; ++i)
        {
            const float l = left[i], r = right[i];
            left[i] = l + mix * (meanShape (beforeLeft, l) - l);
            right[i] = r + mix * (meanShape (beforeRight, r) - r);
            beforeLeft = l;
            beforeRight = r;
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
