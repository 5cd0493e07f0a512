#pragma once

#include <algorithm>

namespace kivo
{

/** Rational tanh approximation, limited to ±1: the drums' soft clipper. */
inline float sat (float x)
{
    const float x2 = x * x;
    return std::clamp (x * (x2 + 27.0f) / (9.0f * x2 + 27.0f), -1.0f, 1.0f);
}

} // namespace kivo
