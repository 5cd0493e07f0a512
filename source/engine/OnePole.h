#pragma once

#include <cmath>
#include <concepts>

namespace kivo
{

/** The two weights of a one-pole low-pass step: `share`, the part of the input taken in per sample,
    and `pole`, the part of the previous output kept. On paper share = 1 − pole; both are kept as they
    were computed, because each form below reads one or the other and its rounding is part of the sound. */
struct OnePoleGains
{
    float share = 1.0f;
    float pole = 0.0f;

    static constexpr OnePoleGains fromPole (float p) { return { 1.0f - p, p }; }
    static constexpr OnePoleGains fromShare (float s) { return { s, 1.0f - s }; }

    /** For a corner frequency: pole = exp(−2π·f / rate). */
    static OnePoleGains atCorner (float cornerHz, float sampleRate)
    {
        constexpr float twoPi = 6.2831853f;
        return fromPole (std::exp (-twoPi * cornerHz / sampleRate));
    }
};

/** The factor by which a level falls per sample when it falls by e^fallLog over `time` seconds:
    exp(−fallLog / (rate · time)). The default fallLog of 1 makes `time` the time constant. */
template <std::floating_point T>
T fallPerSample (T time, T sampleRate, T fallLog = T (1))
{
    return std::exp (-fallLog / (sampleRate * time));
}

/** How a one-pole step is rounded. The three forms are equal on paper and differ in the last bits;
    sounds are regenerated from seeds and depend on every bit, so each user keeps the form its sound
    was made with. */
enum class OnePoleForm
{
    stepToward,  ///< y + share·(x − y): the smoothers and the effects' tone filters
    weightedSum, ///< share·x + pole·y: the reverb's comb damping, the FM depth, the envelope's attack
    gapShrinks,  ///< x + pole·(y − x): the envelope's fall toward its sustain level
};

/** One step of a one-pole low-pass from its previous output y toward the input x, for a float or
    for lanes of floats (each lane rounds as the float version does). */
template <OnePoleForm form = OnePoleForm::stepToward, typename V>
[[gnu::always_inline]] constexpr V onePoleStepOf (V y, V x, OnePoleGains g)
{
    if constexpr (form == OnePoleForm::stepToward)
        return y + g.share * (x - y);
    else if constexpr (form == OnePoleForm::weightedSum)
        return g.share * x + g.pole * y;
    else
        return x + g.pole * (y - x);
}

/** One step of a one-pole low-pass from its previous output y toward the input x. */
template <OnePoleForm form = OnePoleForm::stepToward>
constexpr float onePoleStep (float y, float x, OnePoleGains g)
{
    return onePoleStepOf<form> (y, x, g);
}

/** A one-pole low-pass with its state; x − process (x) is the matching high-pass. */
template <OnePoleForm form = OnePoleForm::stepToward>
struct OnePole
{
    OnePoleGains gains;
    float y = 0.0f;

    float process (float x)
    {
        y = onePoleStep<form> (y, x, gains);
        return y;
    }
};

} // namespace kivo
