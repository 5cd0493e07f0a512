#pragma once

#include "Lanes.h"

#include <cmath>
#include <cstdint>

namespace kivo
{

/** sin (2π × turns) for a float or for lanes of floats, each lane computing exactly what the float
    version computes. */
template <typename V>
[[gnu::always_inline]] inline V sinTurnsOf (V turns)
{
    // Round to the nearest integer by adding and removing 1.5 × 2^23 (exact below 2^22; larger angles
    // carry no phase information in single precision anyway, so they are pinned to a whole turn).
    constexpr float roundingMagic = 12582912.0f;
    constexpr float largest = 4194304.0f;
    const V t = lanes::maxOf (lanes::minOf (turns, largest), -largest);
    V r = t - ((t + roundingMagic) - roundingMagic);

    // Fold [-0.5, 0.5] into [-0.25, 0.25], where the odd Taylor series to y^11 is within float precision.
    const V above = 0.5f - r;
    const V below = -0.5f - r;
    // Unqualified: vector lanes bring their own select, found by argument-dependent lookup.
    using lanes::select;
    r = select (r > 0.25f, above, r);
    r = select (r < -0.25f, below, r);

    constexpr float twoPi = 6.2831853f;
    const V y = r * twoPi;
    const V y2 = y * y;
    V p = lanes::splat<V> (-2.5052108e-8f);
    p = p * y2 + 2.7557319e-6f;
    p = p * y2 - 1.9841270e-4f;
    p = p * y2 + 8.3333333e-3f;
    p = p * y2 - 1.6666667e-1f;
    return y + y * y2 * p;
}

/** sin (2π × turns) for the per-sample paths. A fixed polynomial instead of the platform's `sin`: a
    few multiplies, no branches, so loops over a block vectorise; the same bits on every machine; within
    2e-7 of the true sine. NaN passes through. */
inline float sinTurns (float turns) { return sinTurnsOf (turns); }

/** Where a cycle of `hz` that started at sample 0 stands at `sample`, in turns from 0 to 1. Worked out
    in double from the sample count, so a long session lands where a short one does. */
inline float turnsAfter (std::int64_t sample, float hz, float sampleRate)
{
    const double turns = (double) sample * (double) hz / (double) sampleRate;
    const auto phase = (float) (turns - std::floor (turns));
    return phase < 1.0f ? phase : 0.0f;
}

} // namespace kivo
