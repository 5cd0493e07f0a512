#pragma once

#include "Lanes.h"

namespace kivo
{

/** softClip for a float or for lanes of floats, each lane computing exactly what the float version
    computes. */
template <typename V>
[[gnu::always_inline]] constexpr V softClipOf (V x)
{
    // Written as selects without branches, so loops over a block vectorise.
    const V limited = lanes::minOf (lanes::maxOf (x, -3.0f), 3.0f);
    const V x2 = limited * limited;
    return lanes::clampTo (limited * (27.0f + x2) / (27.0f + 9.0f * x2), -1.0f, 1.0f);
}

/** The saturator used throughout the engine: x near 0, reaching exactly ±1 at x = ±3 and held there.
    Inputs beyond ±3 are limited first, because for |x| above about 1e19 the squares overflow and the
    rational curve would turn into inf / inf = NaN. NaN still passes through, so the output guard
    can see it. */
constexpr float softClip (float x) { return softClipOf (x); }

} // namespace kivo
