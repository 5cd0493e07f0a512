#include "DubDelay.h"

#include "Sine.h"
#include "SoftClip.h"

#include <algorithm>
#include <cmath>

namespace kivo
{
namespace
{
constexpr float twoPi = 6.2831853f;
constexpr float wowHz = 0.43f;
constexpr float flutterRatio = 3.7f;
constexpr float lowCutHz = 220.0f;
} // namespace

void DubDelay::prepare (float rate)
{
    sampleRate = rate;
    const auto length = (std::size_t) (maxSeconds * rate) + 8;
    lineL.assign (length, 0.0f);
    lineR.assign (length, 0.0f);
    write = 0;
    lowCoefficient = 1.0f - std::exp (-twoPi * lowCutHz / rate);
    cachedTone = -1.0f;
}

void DubDelay::clear()
{
    std::fill (lineL.begin(), lineL.end(), 0.0f);
    std::fill (lineR.begin(), lineR.end(), 0.0f);
    toneL = toneR = lowL = lowR = 0.0f;
}

void DubDelay::process (float& left, float& right, float timeSeconds, float feedback, float tone, float mix, float wow)
{
    const int length = (int) lineL.size();

    wowPhase += wowHz / sampleRate;
    if (wowPhase >= 1.0f)
        wowPhase -= 1.0f;
    float delay = sampleRate * timeSeconds
                  * (1.0f + 0.004f * wow * sinTurns (wowPhase) + 0.0015f * wow * sinTurns (flutterRatio * wowPhase));
    // fmax / fmin rather than clamp: a tempo of 0 or NaN from a host still gives a valid read position.
    delay = std::fmin (std::fmax (delay, 2.0f), (float) (length - 4));

    float p = (float) write - delay;
    while (p < 0.0f)
        p += (float) length;
    const int whole = (int) p;
    const int i = whole % length;
    const int i2 = i + 1 == length ? 0 : i + 1;
    const float f = p - (float) whole;
    const float a = lineL[(std::size_t) i] + f * (lineL[(std::size_t) i2] - lineL[(std::size_t) i]);
    const float b = lineR[(std::size_t) i] + f * (lineR[(std::size_t) i2] - lineR[(std::size_t) i]);

    if (tone != cachedTone)
    {
        cachedTone = tone;
        toneCoefficient = 1.0f - std::exp (-twoPi * (900.0f + 6000.0f * tone) / sampleRate);
    }
    toneL += toneCoefficient * (a - toneL);
    lowL += lowCoefficient * (toneL - lowL);
    toneR += toneCoefficient * (b - toneR);
    lowR += lowCoefficient * (toneR - lowR);

    lineL[(std::size_t) write] = softClip ((left + right) * 0.5f + feedback * (toneR - lowR));
    lineR[(std::size_t) write] = softClip (feedback * (toneL - lowL));

    write = (write + 1) % length;

    left += mix * a;
    right += mix * b;
}

} // namespace kivo
