#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kivo
{

/** Trapezoidal state-variable filter with damping k (2 − 1.96·resonance for the drum voices). The
    cutoff is held inside 20 Hz … 0.45·sampleRate so the tangent stays finite. */
class StateVariableFilter
{
public:
    struct Output
    {
        float bp;
        float lp;
        float hp;
    };

    StateVariableFilter (float cutoff, float k, float sampleRate) : damping (k)
    {
        constexpr float lowest = 20.0f;
        const float a = cutoff < lowest ? 20.0f * std::numbers::pi_v<float>
                                        : std::numbers::pi_v<float> * std::min (cutoff, 0.45f * sampleRate);
        const float g = std::tan (a / sampleRate);
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    Output process (float x)
    {
        const float d = x - ic2;
        const float bp = a1 * ic1 + a2 * d;
        const float lp = ic2 + a2 * ic1 + a3 * d;
        ic1 = 2.0f * bp - ic1;
        ic2 = 2.0f * lp - ic2;
        return { bp, lp, x - damping * bp - lp };
    }

    /** The band-pass scaled by k: unity gain at the centre. */
    float bandPass (float x) { return damping * process (x).bp; }

    float highPass (float x) { return process (x).hp; }

private:
    float damping;
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    float ic1 = 0.0f, ic2 = 0.0f;
};

/** The damping for a resonance amount 0 … 1 (clamped). */
inline float dampingFromResonance (float resonance) { return 2.0f - 1.96f * std::clamp (resonance, 0.0f, 1.0f); }

} // namespace kivo
