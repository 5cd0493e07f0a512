#pragma once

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
        : value (std::exp (-startTime / timeConstant)), factor (std::exp (-1.0 / (sampleRate * timeConstant)))
    {
    }

    /** The value at the current sample, then moves on by one sample. */
    float next()
    {
        const double v = value;
        value *= factor;
        return (float) v;
    }

private:
    double value;
    double factor;
};

} // namespace kivo
