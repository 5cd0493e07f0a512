#pragma once

#include <algorithm>
#include <cmath>

namespace kivo
{

/** Coefficients of the trapezoidal state-variable filter; k is the damping (2 = no resonance). */
struct SvfCoefficients
{
    float k = 1.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;

    /** Frequencies are kept between 20 Hz and 0.45 × the sample rate, where tan stays finite. */
    void set (float frequency, float damping, float sampleRate)
    {
        float f = std::min (frequency, 0.45f * sampleRate);
        if (frequency < 20.0f)
            f = 20.0f;
        constexpr float pi = 3.14159265f;
        const float g = std::tan (pi * f / sampleRate);
        k = damping;
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
};

/** Up to four state-variable filters (two integrators each) stepped together, one per lane of a
    vector, each lane with its own coefficients. */
struct SvfBank
{
    using Lanes = float __attribute__ ((vector_size (16)));

    Lanes ic1 {}, ic2 {};

    struct Coefficients { Lanes k {}, a1 {}, a2 {}, a3 {}; };

    struct Outputs { Lanes band, low; };

    Outputs step (Lanes x, const Coefficients& c)
    {
        const Lanes diff = x - ic2;
        const Lanes band = c.a1 * ic1 + c.a2 * diff;
        const Lanes low = ic2 + c.a2 * ic1 + c.a3 * diff;
        ic1 = 2.0f * band - ic1;
        ic2 = 2.0f * low - ic2;
        return { band, low };
    }

    /** Returns the band outputs of the four lanes. */
    Lanes stepBand (Lanes x, const Coefficients& c)
    {
        const Lanes diff = x - ic2;
        const Lanes band = c.a1 * ic1 + c.a2 * diff;
        const Lanes low = ic2 + c.a2 * ic1 + c.a3 * diff;
        ic1 = 2.0f * band - ic1;
        ic2 = 2.0f * low - ic2;
        return band;
    }

    void clear() { ic1 = ic2 = Lanes {}; }
};

} // namespace kivo
