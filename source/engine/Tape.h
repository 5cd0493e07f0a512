#pragma once

#include "SoftClip.h"

#include <cmath>

namespace kivo
{

/** Biased soft saturation with a gentle 14 kHz low-pass blended in as the drive rises. */
class Tape
{
public:
    static constexpr float threshold = 0.001f;
    static constexpr float lowPassHz = 14000.0f;

    void prepare (float rate)
    {
        sampleRate = rate;
        coefficient = 1.0f - std::exp (-6.2831853f * lowPassHz / rate);
    }

    void clear() { lowL = lowR = 0.0f; }

    void process (float& left, float& right, float drive)
    {
        const float inputGain = 1.0f + 3.0f * drive;
        const float bias = 0.12f * drive;
        const float makeUp = 1.0f + 0.6f * drive;
        const float biasOut = softClip (bias);
        const auto stage = [&] (float x, float& low)
        {
            const float v = makeUp * (softClip (x * inputGain + bias) - biasOut) / inputGain;
            low += coefficient * (v - low);
            return v + 0.5f * drive * (low - v);
        };
        left = stage (left, lowL);
        right = stage (right, lowR);
    }

private:
    float lowL = 0.0f, lowR = 0.0f;
    float coefficient = 0.0f;
    float sampleRate = 48000.0f;
};

} // namespace kivo
