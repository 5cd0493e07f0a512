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
        // The saturation is stateless and vectorises.
        const auto saturate = [&] (float* x)
        {
            for (int i = 0; i < n; ++i)
                x[i] = makeUp * (softClip (x[i] * inputGain + bias) - biasOut) / inputGain;
        };
        saturate (left);
        saturate (right);
        // The low-pass is a recurrence: both channels in one loop, so that their steps overlap. Held in
        // registers: the stores to the channels could otherwise alias the members.
        const OnePoleGains gains = lowPass;
        float sl = lowL, sr = lowR;
        for (int i = 0; i < n; ++i)
        {
            const float vl = left[i], vr = right[i];
            sl = onePoleStep (sl, vl, gains);
            sr = onePoleStep (sr, vr, gains);
            left[i] = vl + blend * (sl - vl);
            right[i] = vr + blend * (sr - vr);
        }
        lowL = sl;
        lowR = sr;
    }

private:
    float lowL = 0.0f, lowR = 0.0f;
    OnePoleGains lowPass;
    float sampleRate = 48000.0f;
};

} // namespace kivo
