#include "DubDelay.h"

#include "Sine.h"
#include "SoftClip.h"

#include <algorithm>
#include <array>

namespace kivo
{

void DubDelay::prepare (float rate)
{
    sampleRate = rate;
    const auto length = (std::size_t) (maxSeconds * rate) + 8;
    line.resize (length);
    lowCut = OnePoleGains::atCorner (lowCutHz, rate);
    cachedTone = -1.0f;
}

void DubDelay::clear()
{
    line.clear();
    toneL = toneR = lowL = lowR = 0.0f;
}

void DubDelay::alignWow (std::int64_t sample)
{
    wowPhase = turnsAfter (sample, wowHz, sampleRate);
}

void DubDelay::process (float* left, float* right, int n, float timeSeconds, float feedback, float tone, float mix, float wow,
                        float send)
{
    const int length = line.length();

    std::array<float, maxBlock> phases, delays;
    for (int i = 0; i < n; ++i)
    {
        wowPhase += wowHz / sampleRate;
        if (wowPhase >= 1.0f)
            wowPhase -= 1.0f;
        phases[(std::size_t) i] = wowPhase;
    }
    const float longest = (float) (length - 4);
    for (int i = 0; i < n; ++i)
    {
        const float ph = phases[(std::size_t) i];
        const float d = sampleRate * timeSeconds
                        * (1.0f + 0.004f * wow * sinTurns (ph) + 0.0015f * wow * sinTurns (flutterRatio * ph));
        // min / max in this order: a tempo of 0 or NaN from a host still gives a valid read position.
        delays[(std::size_t) i] = std::min (longest, std::max (2.0f, d));
    }

    if (tone != cachedTone)
    {
        cachedTone = tone;
        toneCut = OnePoleGains::atCorner (900.0f + 6000.0f * tone, sampleRate);
    }
    const OnePoleGains c = toneCut, h = lowCut;
    float tl = toneL, tr = toneR, ll = lowL, lr = lowR;
    float* lineLeft = line.left.data();
    float* lineRight = line.right.data();
    const auto tap = [&] (int s, float& a, float& b)
    {
        float p = (float) line.write - delays[(std::size_t) s];
        if (p < 0.0f)
            p += (float) length;
        const int whole = (int) p;
        const int i = whole >= length ? whole - length : whole;
        const int i2 = i + 1 == length ? 0 : i + 1;
        const float f = p - (float) whole;
        a = lineLeft[i] + f * (lineLeft[i2] - lineLeft[i]);
        b = lineRight[i] + f * (lineRight[i2] - lineRight[i]);
    };

    // When every echo of the block is older than the block, no read meets a write of the same block:
    // the reads, the four filter recurrences, the saturation and the writes can then each run as a
    // pass of its own, where the processor overlaps what a sample-by-sample loop would make wait.
    // The arithmetic per sample is the same; only the order of independent steps changes.
    const float shortest = *std::min_element (delays.begin(), delays.begin() + n);
    if (shortest > (float) (n + 2))
    {
        std::array<float, maxBlock> tapL, tapR, inL, inR;
        const int start = line.write;
        for (int s = 0; s < n; ++s)
        {
            tap (s, tapL[(std::size_t) s], tapR[(std::size_t) s]);
            if (++line.write == length)
                line.write = 0;
        }
        for (int s = 0; s < n; ++s)
        {
            tl = onePoleStep (tl, tapL[(std::size_t) s], c);
            ll = onePoleStep (ll, tl, h);
            tr = onePoleStep (tr, tapR[(std::size_t) s], c);
            lr = onePoleStep (lr, tr, h);
            inL[(std::size_t) s] = (left[s] + right[s]) * 0.5f * send + feedback * (tr - lr);
            inR[(std::size_t) s] = feedback * (tl - ll);
        }
        for (int s = 0, at = start; s < n;)
        {
            const int run = std::min (n - s, length - at);
            for (int e = s + run; s < e; ++s, ++at)
            {
                lineLeft[at] = softClip (inL[(std::size_t) s]);
                lineRight[at] = softClip (inR[(std::size_t) s]);
            }
            if (at == length)
                at = 0;
        }
        for (int s = 0; s < n; ++s)
        {
            left[s] += mix * tapL[(std::size_t) s];
            right[s] += mix * tapR[(std::size_t) s];
        }
    }
    else
    {
        for (int s = 0; s < n; ++s)
        {
            float a, b;
            tap (s, a, b);

            tl = onePoleStep (tl, a, c);
            ll = onePoleStep (ll, tl, h);
            tr = onePoleStep (tr, b, c);
            lr = onePoleStep (lr, tr, h);

            lineLeft[line.write] = softClip ((left[s] + right[s]) * 0.5f * send + feedback * (tr - lr));
            lineRight[line.write] = softClip (feedback * (tl - ll));
            if (++line.write == length)
                line.write = 0;

            left[s] += mix * a;
            right[s] += mix * b;
        }
    }
    toneL = tl;
    toneR = tr;
    lowL = ll;
    lowR = lr;
}

} // namespace kivo
