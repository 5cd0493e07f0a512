#pragma once

#include <cmath>
#include <cstddef>

namespace kivo
{

/** ⌊sampleRate · seconds⌋ samples; 0 when that is not a positive finite number (a nonsense sample rate
    gives silent voices rather than an undefined conversion). The factor slightly above 1 absorbs the
    float rounding of decimal durations: 44100 Hz · 0.12 s is 5292 samples, not 5291. */
inline std::size_t samplesFor (float sampleRate, float seconds)
{
    constexpr double roundingAllowance = 1.0 + 1e-6;
    const double n = (double) sampleRate * (double) seconds * roundingAllowance;
    return std::isfinite (n) && n >= 1.0 ? (std::size_t) n : 0;
}

} // namespace kivo
