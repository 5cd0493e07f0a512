#include "Chorus.h"

#include "Sine.h"

#include <algorithm>

namespace kivo
{
namespace
{
constexpr float lineSeconds = 0.05f;
constexpr float baseDelay = 0.008f;
constexpr float depthDelay = 0.004f;
} // namespace

void Chorus::prepare (float rate)
{
    sampleRate = rate;
    const auto length = (std::size_t) (lineSeconds * rate) + 4;
    lineL.assign (length, 0.0f);
    lineR.assign (length, 0.0f);
    write = 0;
}

void Chorus::clear()
{
    std::fill (lineL.begin(), lineL.end(), 0.0f);
    std::fill (lineR.begin(), lineR.end(), 0.0f);
    write = 0;
}

void Chorus::process (float& left, float& right, float rate, float depth, float mix)
{
    const int length = (int) lineL.size();
    lineL[(std::size_t) write] = left;
    lineR[(std::size_t) write] = right;

    phase += rate / sampleRate;
    if (phase >= 1.0f)
        phase -= 1.0f;

    const float delayL = baseDelay + depthDelay * depth * (1.0f + sinTurns (phase));
    const float delayR = baseDelay + depthDelay * depth * (1.0f + sinTurns (phase + 0.25f));

    const auto tap = [&] (const std::vector<float>& line, float delaySeconds)
    {
        float p = (float) write - sampleRate * delaySeconds;
        while (p < 0.0f)
            p += (float) length;
        const int i = (int) p;
        const float a = line[(std::size_t) (i % length)];
        const float b = line[(std::size_t) ((i + 1) % length)];
        return a + (b - a) * (p - (float) i);
    };
    const float tapL = tap (lineL, delayL);
    const float tapR = tap (lineR, delayR);

    write = (write + 1) % length;

    left = left * (1.0f - 0.5f * mix) + mix * tapL;
    right = right * (1.0f - 0.5f * mix) + mix * tapR;
}

} // namespace kivo
