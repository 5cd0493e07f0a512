#pragma once

#include "StereoLine.h"

#include <cstdint>

namespace kivo
{

/** A stereo chorus: two lines read 8 to 16 ms back, the right LFO a quarter turn after the left. */
class Chorus
{
public:
    static constexpr float threshold = 0.0001f;
    /** Longest block `process` takes at once. */
    static constexpr int maxBlock = 256;

    /** Re-creates the lines at the new rate; the LFO phase keeps its value. */
    void prepare (float sampleRate);

    /** Zeroes the lines and the write index without reallocating. */
    void clear();

    /** Puts the LFO where one at `rate` Hz stands `sample` samples after its start. */
    void alignPhase (std::int64_t sample, float rate);

    /** Processes n ≤ `maxBlock` samples in place. */
    void process (float* left, float* right, int n, float rate, float depth, float mix);

    std::size_t heapBytes() const { return line.heapBytes(); }

private:
    StereoLine line;
    float phase = 0.0f;
    float sampleRate = 48000.0f;

    // Each tap sweeps from baseDelay to baseDelay + 2 × depthDelay behind the write, well within the line.
    static constexpr float lineSeconds = 0.05f;
    static constexpr float baseDelay = 0.008f;
    static constexpr float depthDelay = 0.004f;
};

} // namespace kivo
