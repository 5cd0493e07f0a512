#pragma once

#include <cmath>
#include <numbers>

namespace kivo
{

/** One-pole low-pass y ← y + c·(x − y); x − y is the matching one-pole high-pass. */
struct Smoother
{
    float c = 1.0f;
    float y = 0.0f;

    float process (float x)
    {
        y = y + c * (x - y);
        return y;
    }
};

/** The coefficient for a corner frequency: 1 − exp(−2π·f / sampleRate). */
inline float smootherCoefficient (float frequency, float sampleRate)
{
    return 1.0f - std::exp (-2.0f * std::numbers::pi_v<float> * frequency / sampleRate);
}

} // namespace kivo
