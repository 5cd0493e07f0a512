/*
 * A stereo chorus: each input sample is written into a stereo delay line and read back at a delay
 * swept by a sine LFO, then blended with the dry signal. prepare must size the line before process
 * runs, and alignPhase sets the LFO from a sample position.
 */
#include "Chorus.h"

#include "Sine.h"

#include <algorithm>
#include <array>

namespace kivo
{

void Chorus::prepare (float rate)
{
    sampleRate = rate;
    // At 48000 Hz this gives 2400 + 4 = 2404 samples, while the longest tap, 16 ms, needs 768.
    const auto length = (std::size_t) (lineSeconds * rate) + 4;
    line.resize (length);
}

void Chorus::clear()
{
    line.clear();
}

void Chorus::alignPhase (std::int64_t sample, float rate)
{
    phase = turnsAfter (sample, rate, sampleRate);
}

void Chorus::process (float* left, float* right, int n, float rate, float depth, float mix)
{
    // These are stack arrays of maxBlock entries, so n must not exceed 256.
    std::array<float, maxBlock> phases, delayL, delayR;
    for (int i = 0; i < n; ++i)
    {
        phase += rate / sampleRate;
        if (phase >= 1.0f)
            phase -= 1.0f;
        phases[(std::size_t) i] = phase;
    }
    for (int i = 0; i < n; ++i)
    {
        const float ph = phases[(std::size_t) i];
        // At depth 1, each delay swings between 0.008 and 0.016 s.
        delayL[(std::size_t) i] = baseDelay + depthDelay * depth * (1.0f + sinTurns (ph));
        delayR[(std::size_t) i] = baseDelay + depthDelay * depth * (1.0f + sinTurns (ph + 0.25f));
    }

    const int length = line.length();
    float* lineLeft = line.left.data();
    float* lineRight = line.right.data();
    const auto tap = [&] (const float* channel, float delaySeconds)
    {
        // Fractional read position behind the write index, wrapped into the line.
        float p = (float) line.write - sampleRate * delaySeconds;
        while (p < 0.0f)
            p += (float) length;
        const int i = (int) p;
        // Rounding can make p equal length; this maps it back to 0.
        const int i1 = i >= length ? i - length : i;
        const int i2 = i1 + 1 >= length ? i1 + 1 - length : i1 + 1;
        const float a = channel[i1];
        return a + (channel[i2] - a) * (p - (float) i);
    };
    for (int i = 0; i < n; ++i)
    {
        float& l = left[i];
        float& r = right[i];
        lineLeft[line.write] = l;
        lineRight[line.write] = r;
        const float tapL = tap (lineLeft, delayL[(std::size_t) i]);
        const float tapR = tap (lineRight, delayR[(std::size_t) i]);
        if (++line.write == length)
            line.write = 0;
        // At mix 1 this gives half the dry signal plus the full tap.
        l = l * (1.0f - 0.5f * mix) + mix * tapL;
        r = r * (1.0f - 0.5f * mix) + mix * tapR;
    }
}

} // namespace kivo
