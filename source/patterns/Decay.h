#pragma once

#include "engine/OnePole.h"

#include <cmath>

namespace kivo
{

/** exp(−t / timeConstant) sampled at t = 0, 1/sampleRate, … by one multiplication per sample instead of
    one exponential. Kept in double precision: after a second of 48 kHz samples the product still agrees
    with the exponential to about 1e−11. */
class Decay
{
public:
    Decay (double timeConstant, double sampleRate, double startTime = 0.0)
    {
        if (timeConstant > 0.0)
        {
            value = std::exp (-startTime / timeConstant);
            factor = fallPerSample (timeConstant, sampleRate);
        }
        else
        {
            // No decay time: the limit of the exponential, 1 at the start and silence after it.
            value = startTime > 0.0 ? 0.0 : 1.0;
            factor = 0.0;
        }
    }

    /** The value at the current sample, then moves on by one sample. */
    float next()
    {
        const double v = value;
        value *= factor;
        return (float) v;
    }

private:
    double value = 1.0;
    double factor = 0.0;
};

} // namespace kivo
