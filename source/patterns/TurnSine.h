#pragma once

#include <cmath>

namespace kivo
{

/** sin(2π·turns) by an odd polynomial, within 4e−6 of the library sine: well under the −70 dB at which
    one-shots end. Kits from version 3 ring several times longer than before and call a sine per mode
    per sample; this keeps a kit within its time budget, and being plain arithmetic it rounds the same
    with every maths library. Earlier kit versions keep the library sine they were made with. */
inline float sineOfTurns (float turns)
{
    float x = turns - std::floor (turns + 0.5f); // −0.5 … 0.5 turns
    if (x > 0.25f)
        x = 0.5f - x;
    else if (x < -0.25f)
        x = -0.5f - x;

    constexpr float twoPi = 6.28318530718f;
    const float y = twoPi * x; // −π/2 … π/2
    const float y2 = y * y;
    // Taylor terms up to y⁹; the first one left out is below 4e−6 at π/2.
    return y * (1.0f + y2 * (-1.0f / 6.0f + y2 * (1.0f / 120.0f + y2 * (-1.0f / 5040.0f + y2 * (1.0f / 362880.0f)))));
}

} // namespace kivo
