#pragma once

#include <algorithm>
#include <cmath>

namespace kivo
{

/** What a state-variable filter passes. The numbers are the patch's `filterType`. */
enum class FilterMode : int { lowPass = 0, bandPass = 1, highPass = 2 };

/** The damping for a resonance amount 0 … 1 (clamped): 2 does not resonate, 0.04 rings for long. */
inline float dampingFromResonance (float resonance) { return 2.0f - 1.96f * std::clamp (resonance, 0.0f, 1.0f); }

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

/** The two integrators of a trapezoidal state-variable filter: one filter for `float`, or several
    stepped together for a vector type, one per lane, each lane doing exactly the scalar arithmetic. */
template <typename Sample>
struct SvfState
{
    Sample ic1 {}, ic2 {};

    struct Outputs { Sample band, low; };

    Outputs step (Sample x, Sample a1, Sample a2, Sample a3)
    {
        const Sample diff = x - ic2;
        const Sample band = a1 * ic1 + a2 * diff;
        const Sample low = ic2 + a2 * ic1 + a3 * diff;
        ic1 = 2.0f * band - ic1;
        ic2 = 2.0f * low - ic2;
        return { band, low };
    }

    void clear() { ic1 = ic2 = Sample {}; }
};

/** A mode's output from one step: the low-pass, the band-pass scaled by k (unity gain at the centre),
    or the high-pass, what is left of x without them. */
template <typename Sample>
Sample filterOutput (FilterMode mode, Sample x, const typename SvfState<Sample>::Outputs& out, Sample k)
{
    switch (mode)
    {
        case FilterMode::lowPass:  return out.low;
        case FilterMode::bandPass: return k * out.band;
        default:                   return x - k * out.band - out.low;
    }
}

/** One filter in one mode, stepped sample by sample: the drum voices' filter. */
class StateVariableFilter
{
public:
    StateVariableFilter (FilterMode filterMode, float cutoff, float damping, float sampleRate) : mode (filterMode)
    {
        c.set (cutoff, damping, sampleRate);
    }

    float process (float x) { return filterOutput (mode, x, state.step (x, c.a1, c.a2, c.a3), c.k); }

private:
    FilterMode mode;
    SvfCoefficients c;
    SvfState<float> state;
};

using SvfLanes = float __attribute__ ((vector_size (16)));

/** Up to four filters stepped together, one per lane of a vector, each lane with its own coefficients. */
struct SvfBank : SvfState<SvfLanes>
{
    using Lanes = SvfLanes;

    struct Coefficients { Lanes k {}, a1 {}, a2 {}, a3 {}; };

    using SvfState::step;

    Outputs step (Lanes x, const Coefficients& c) { return step (x, c.a1, c.a2, c.a3); }

    /** Returns the band outputs of the four lanes. */
    Lanes stepBand (Lanes x, const Coefficients& c) { return step (x, c).band; }
};

} // namespace kivo
