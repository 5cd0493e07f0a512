#pragma once

#include <algorithm>

namespace kivo
{

/** The saturator used throughout the engine: x near 0, reaching exactly ±1 at x = ±3 and held there.
    Inputs beyond ±3 are limited first, because for |x| above about 1e19 the squares overflow and the
    rational curve would turn into inf / inf = NaN. NaN still passes through, so the output guard
    can see it. */
constexpr float softClip (float x)
{
    // Written as selects without branches, so loops over a block vectorise.
    const float limited = std::min (std::max (x, -3.0f), 3.0f);
    const float x2 = limited * limited;
    return std::clamp (limited * (27.0f + x2) / (27.0f + 9.0f * x2), -1.0f, 1.0f);
}

} // namespace kivo
