/*
 * A stereo reverb whose lines prepare sizes from 44100 Hz tunings scaled to the sample rate.
 * process folds both inputs into one mono feed. Each channel then runs its combs in parallel, sums
 * them, passes the sum through its all-passes in series, and mixes the result into its own buffer.
 * clear resets the state without reallocating.
 */
#include "Reverb.h"

#include "OnePole.h"

#include <algorithm>

namespace kivo
{

void Reverb::prepare (float sampleRate)
{
    const float scale = sampleRate / 44100.0f;
    for (std::size_t c = 0; c < channels.size(); ++c)
    {
        const int spread = c == 0 ? 0 : stereoSpread;
        for (std::size_t i = 0; i < (std::size_t) numCombs; ++i)
        {
            auto& comb = channels[c].combs[i];
            // At 48000 Hz the scale is about 1.0884, so left comb 0 gets 1116 × 1.0884 ≈ 1214
            // samples (the cast truncates) and right comb 0 gets 1139 × 1.0884 ≈ 1239; the max
            // keeps every line at least one sample long.
            comb.line.assign ((std::size_t) std::max (1.0f, (float) (combTunings[i] + spread) * scale), 0.0f);
            comb.index = 0;
            comb.damping = 0.0f;
        }
        for (std::size_t i = 0; i < (std::size_t) numAllPasses; ++i)
        {
            auto& allPass = channels[c].allPasses[i];
            allPass.line.assign ((std::size_t) std::max (1.0f, (float) (allPassTunings[i] + spread) * scale), 0.0f);
            allPass.index = 0;
        }
    }
}

void Reverb::clear()
{
    for (auto& channel : channels)
    {
        for (auto& comb : channel.combs)
        {
            std::fill (comb.line.begin(), comb.line.end(), 0.0f);
            comb.index = 0;
            comb.damping = 0.0f;
        }
        for (auto& allPass : channel.allPasses)
        {
            std::fill (allPass.line.begin(), allPass.line.end(), 0.0f);
            allPass.index = 0;
        }
    }
}

// Each filter runs over the whole block before the next one: the filters meet only through the signal,
// so this equals running all of them sample by sample, with every state held in registers.
void Reverb::Channel::process (const float* input, float* out, int n, float feedback, float damp, float dry, float wet)
{
    // n may not exceed maxBlock, the size of sum. sum starts at zero because every comb adds into
    // it.
    std::array<float, maxBlock> sum {};
    const auto lowPass = OnePoleGains::fromPole (damp);
    // Four combs at a time: their damping recurrences are independent, so they overlap.
    constexpr int group = 4;
    // Stepping by four relies on numCombs being a multiple of group (8 = 2 × 4).
    for (int first = 0; first < numCombs; first += group)
    {
        std::array<float*, group> line;
        std::array<int, group> length, k;
        std::array<float, group> z;
        for (int g = 0; g < group; ++g)
        {
            auto& comb = combs[(std::size_t) (first + g)];
            line[(std::size_t) g] = comb.line.data();
            length[(std::size_t) g] = (int) comb.line.size();
            k[(std::size_t) g] = comb.index;
            z[(std::size_t) g] = comb.damping;
        }
        for (int s = 0; s < n;)
        {
            // run stops at the nearest wrap among the four lines. With a line of 1116 at index
            // 1100 and n = 256, run is 16, so the inner loop needs no bounds check.
            int run = n - s;
            for (int g = 0; g < group; ++g)
                run = std::min (run, length[(std::size_t) g] - k[(std::size_t) g]);
            for (int e = s + run; s < e; ++s)
            {
                float total = sum[(std::size_t) s];
                for (std::size_t g = 0; g < (std::size_t) group; ++g)
                {
                    // Read before write: the slot still holds the sample written one line-length
                    // ago, which is the comb's delayed output.
                    float& slot = line[g][k[g]++];
                    const float y = slot;
                    z[g] = onePoleStep<OnePoleForm::weightedSum> (z[g], y, lowPass);
                    slot = input[s] + z[g] * feedback;
                    total += y;
                }
                sum[(std::size_t) s] = total;
            }
            // Only lines that reached their end wrap; the rest carry on in the next run.
            for (std::size_t g = 0; g < (std::size_t) group; ++g)
                if (k[g] == length[g])
                    k[g] = 0;
        }
        for (int g = 0; g < group; ++g)
        {
            auto& comb = combs[(std::size_t) (first + g)];
            comb.index = k[(std::size_t) g];
            comb.damping = z[(std::size_t) g];
        }
    }
    for (auto& allPass : allPasses)
    {
        float* line = allPass.line.data();
        const int length = (int) allPass.line.size();
        int k = allPass.index;
        for (int s = 0; s < n;)
        {
            const int run = std::min (n - s, length - k);
            for (int e = s + run; s < e; ++s, ++k)
            {
                const float x = sum[(std::size_t) s];
                const float b = line[k];
                // The line stores the input plus half its old content, while the output b − x
                // replaces sum in place for the next all-pass.
                line[k] = x + b * allPassFeedback;
                sum[(std::size_t) s] = b - x;
            }
            if (k == length)
                k = 0;
        }
        allPass.index = k;
    }
    // out is scaled by dry here, so each channel's buffer must already hold its dry signal on
    // entry.
    for (int s = 0; s < n; ++s)
        out[s] = out[s] * dry + wet * sum[(std::size_t) s];
}

void Reverb::process (float* left, float* right, int n, float size, float damp, float mix)
{
    // size 0 … 1 gives comb feedback 0.7 … 0.98, and damp 0 … 1 gives a one-pole pole of 0 … 0.4.
    const float feedback = size * 0.28f + 0.7f;
    const float damping = damp * 0.4f;
    std::array<float, maxBlock> input;
    // Both inputs are read into the mono feed before channel 0 overwrites left.
    for (int s = 0; s < n; ++s)
        input[(std::size_t) s] = (left[s] + right[s]) * inputGain;
    // At mix 1 the dry signal keeps half its level and the reverb is scaled by wetGain, 3.
    const float dry = 1.0f - 0.5f * mix;
    const float wet = wetGain * mix;
    channels[0].process (input.data(), left, n, feedback, damping, dry, wet);
    channels[1].process (input.data(), right, n, feedback, damping, dry, wet);
}

std::size_t Reverb::heapBytes() const
{
    std::size_t bytes = 0;
    for (const auto& channel : channels)
    {
        for (const auto& comb : channel.combs)
            bytes += comb.line.capacity() * sizeof (float);
        for (const auto& allPass : channel.allPasses)
            bytes += allPass.line.capacity() * sizeof (float);
    }
    return bytes;
}

} // namespace kivo
