#pragma once

#include <array>
#include <vector>

namespace kivo
{

/** A Schroeder–Moorer stereo reverb: per channel eight damped combs in parallel, then four
    all-passes in series, fed by one mono input. */
class Reverb
{
public:
    static constexpr float threshold = 0.0001f;
    static constexpr int numCombs = 8;
    static constexpr int numAllPasses = 4;
    /** Line lengths at 44100 Hz; the right channel adds `stereoSpread` before scaling. */
    static constexpr std::array<int, numCombs> combTunings { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
    static constexpr std::array<int, numAllPasses> allPassTunings { 556, 441, 341, 225 };
    static constexpr int stereoSpread = 23;
    /** Longest block `process` takes at once. */
    static constexpr int maxBlock = 256;

    /** Sizes every line (zero-filled) and clears every index and damping state. */
    void prepare (float sampleRate);

    /** The same as preparing again at the current rate, without reallocating. */
    void clear();

    /** Processes n ≤ `maxBlock` samples in place. */
    void process (float* left, float* right, int n, float size, float damp, float mix);

    /** Line length of comb i (0 … 7) or all-pass i (0 … 3) of a channel (0 left, 1 right). */
    int combLength (int channel, int i) const { return (int) channels[(std::size_t) channel].combs[(std::size_t) i].line.size(); }
    int allPassLength (int channel, int i) const { return (int) channels[(std::size_t) channel].allPasses[(std::size_t) i].line.size(); }

    std::size_t heapBytes() const;

private:
    static constexpr float inputGain = 0.015f;
    static constexpr float wetGain = 3.0f;
    static constexpr float allPassFeedback = 0.5f;

    struct Comb
    {
        std::vector<float> line;
        int index = 0;
        float damping = 0.0f;
    };
    struct AllPass
    {
        std::vector<float> line;
        int index = 0;
    };
    struct Channel
    {
        std::array<Comb, numCombs> combs;
        std::array<AllPass, numAllPasses> allPasses;
        /** Adds the channel's reverb of `input` to `out`, scaled by `wet`. */
        void process (const float* input, float* out, int n, float feedback, float damp, float dry, float wet);
    };
    std::array<Channel, 2> channels;
};

} // namespace kivo
