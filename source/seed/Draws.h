#pragma once

#include <cmath>
#include <cstdint>
#include <span>

namespace kivo
{

// Some generator steps draw a few uniform values first and decide later which value each one
// becomes. These evaluate `Rng::range`, `Rng::logRange` and `Rng::pickWeighted` on a value already
// drawn, with the same roundings, so the results equal the ones the stream would have given.

/** The uniform value behind a 64-bit draw, as `Rng::uniform` forms it. */
constexpr double uniformOf (std::uint64_t draw) { return (double) (draw >> 11) * 0x1.0p-53; }

inline float rangeAt (double u, float lo, float hi) { return std::fmaf (hi - lo, (float) u, lo); }

inline float logRangeAt (double u, float lo, float hi) { return lo * std::pow (hi / lo, (float) u); }

inline int pickWeightedAt (double u, std::span<const float> weights)
{
    float total = 0.0f;
    for (const float w : weights)
        total += w;

    float x = total * (float) u;
    const int last = (int) weights.size() - 1;
    for (int i = 0; i < last; ++i)
    {
        x -= weights[(std::size_t) i];
        if (x <= 0.0f)
            return i;
    }
    return last;
}

/** Pulls x a fifth of the way toward t: one rounding for (t - x), one for the fused multiply-add. */
inline float pullToward (float x, float t) { return std::fmaf (0.2f, t - x, x); }

} // namespace kivo
