#pragma once

#include <cmath>

namespace kivo
{

/** sin (2π × turns) for the per-sample path. A fixed polynomial instead of the platform's `sin`: it
    costs a few multiplies, gives the same bits on every machine and is within 1e-7 of the true sine. */
inline float sinTurns (float turns)
{
    // Reduce to [-0.5, 0.5] turns, then fold into [-0.25, 0.25] where the odd Taylor series to y^11
    // converges to within float precision.
    float r = turns - std::floor (turns + 0.5f);
    if (r > 0.25f)
        r = 0.5f - r;
    else if (r < -0.25f)
        r = -0.5f - r;

    constexpr float twoPi = 6.2831853f;
    const float y = r * twoPi;
    const float y2 = y * y;
    float p = -2.5052108e-8f;
    p = p * y2 + 2.7557319e-6f;
    p = p * y2 - 1.9841270e-4f;
    p = p * y2 + 8.3333333e-3f;
    p = p * y2 - 1.6666667e-1f;
    return y + y * y2 * p;
}

} // namespace kivo
