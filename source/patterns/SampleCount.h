#pragma once

#include <cmath>
#include <cstddef>

namespace kivo
{

/** ⌊sampleRate · seconds⌋ samples; 0 when that is not a positive finite number (a nonsense sample rate
    gives silent voices rather than an undefined conversion). */
inline std::size_t samplesFor (float sampleRate, float seconds)
{
    const float n = sampleRate * seconds;
    return std::isfinite (n) && n >= 1.0f ? (std::size_t) n : 0;
}

} // namespace kivo
