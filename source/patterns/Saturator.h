#pragma once

#include <algorithm>

namespace kivo
{

/** Rational tanh approximation, limited to ±1: the drums' soft clipper. */
inline float sat (float x)
{
    // The curve reaches ±1 at ±3 and would only be clamped beyond; holding x there first keeps huge or
    // infinite inputs from turning into inf / inf.
    x = std::clamp (x, -3.0f, 3.0f);
    const float x2 = x * x;
    return std::clamp (x * (x2 + 27.0f) / (9.0f * x2 + 27.0f), -1.0f, 1.0f);
}

} // namespace kivo
