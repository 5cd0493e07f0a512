#pragma once

#include "OnePole.h"
#include "StereoLine.h"

#include <cstdint>

namespace kivo
{

/** A tempo-synchronised ping-pong delay with tape wow. The input enters the left line, the left echo
    feeds the right line and the right echo the left, so echoes alternate left, right, left. The
    feedback is band-limited between about 220 Hz and the tone frequency and saturated on each pass. */
class DubDelay
{
public:
    static constexpr float threshold = 0.0001f;
    static constexpr float maxSeconds = 2.5f;
    /** Longest block `process` takes at once. */
    static constexpr int maxBlock = 256;

    /** Re-creates the lines at the new rate; the wow phase and filter states keep their values. */
    void prepare (float sampleRate);

    /** Zeroes the lines, the write position and the four filter states without reallocating. */
    void clear();

    /** Puts the wow where it stands `sample` samples after its start: sample 0 is where it starts. */
    void alignWow (std::int64_t sample);

    /** Processes n ≤ `maxBlock` samples in place. `send` scales what enters the line: an echo that
        comes in while a note holds is fed in gradually, so that its first repeat does not start with
        a step. */
    void process (float* left, float* right, int n, float timeSeconds, float feedback, float tone, float mix, float wow,
                  float send = 1.0f);

    std::size_t heapBytes() const { return line.heapBytes(); }

private:
    static constexpr float wowHz = 0.43f;
    static constexpr float flutterRatio = 3.7f;
    static constexpr float lowCutHz = 220.0f;

    StereoLine line;
    float sampleRate = 48000.0f;
    float wowPhase = 0.0f;
    float toneL = 0.0f, toneR = 0.0f, lowL = 0.0f, lowR = 0.0f;
    OnePoleGains lowCut;
    float cachedTone = -1.0f;
    OnePoleGains toneCut;
};

} // namespace kivo
