#pragma once

#include "OnePole.h"
#include "SoftClip.h"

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
        lowPass = OnePoleGains::atCorner (lowPassHz, rate);
    }

    void clear() { lowL = lowR = 0.0f; }

    /** Processes n samples in place. */
    void process (float* left, float* right, int n, float drive)
    {
        const float inputGain = 1.0f + 3.0f * drive;
        const float bias = 0.12f * drive;
        const float makeUp = 1.0f + 0.6f * drive;
        const float biasOut = softClip (bias);
        const float blend = 0.5f * drive;
        const auto channel = [&] (float* x, float& low)
        {
            // The saturation is stateless and vectorises; only the low-pass is a recurrence.
            for (int i = 0; i < n; ++i)
                x[i] = makeUp * (softClip (x[i] * inputGain + bias) - biasOut) / inputGain;
            // Held in registers: the stores to x could otherwise alias the members.
            const OnePoleGains gains = lowPass;
            float s = low;
            for (int i = 0; i < n; ++i)
            {
                const float v = x[i];
                s = onePoleStep (s, v, gains);
                x[i] = v + blend * (s - v);
            }
            low = s;
        };
        channel (left, lowL);
        channel (right, lowR);
    }

private:
    float lowL = 0.0f, lowR = 0.0f;
    OnePoleGains lowPass;
    float sampleRate = 48000.0f;
};

} // namespace kivo
