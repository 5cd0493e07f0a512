#include "Reverb.h"

#include <algorithm>

namespace kivo
{
namespace
{
constexpr float inputGain = 0.015f;
constexpr float wetGain = 3.0f;
constexpr float allPassFeedback = 0.5f;
} // namespace

void Reverb::prepare (float sampleRate)
{
    const float scale = sampleRate / 44100.0f;
    for (std::size_t c = 0; c < channels.size(); ++c)
    {
        const int spread = c == 0 ? 0 : stereoSpread;
        for (std::size_t i = 0; i < (std::size_t) numCombs; ++i)
        {
            auto& comb = channels[c].combs[i];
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

float Reverb::Channel::process (float input, float feedback, float damp)
{
    float sum = 0.0f;
    for (auto& comb : combs)
    {
        float& slot = comb.line[(std::size_t) comb.index];
        const float y = slot;
        comb.damping = y * (1.0f - damp) + comb.damping * damp;
        slot = input + comb.damping * feedback;
        if (++comb.index == (int) comb.line.size())
            comb.index = 0;
        sum += y;
    }
    float x = sum;
    for (auto& allPass : allPasses)
    {
        float& slot = allPass.line[(std::size_t) allPass.index];
        const float b = slot;
        const float out = b - x;
        slot = x + b * allPassFeedback;
        if (++allPass.index == (int) allPass.line.size())
            allPass.index = 0;
        x = out;
    }
    return x;
}

void Reverb::process (float& left, float& right, float size, float damp, float mix)
{
    const float feedback = size * 0.28f + 0.7f;
    const float damping = damp * 0.4f;
    const float input = (left + right) * inputGain;
    const float wetL = channels[0].process (input, feedback, damping);
    const float wetR = channels[1].process (input, feedback, damping);
    left = left * (1.0f - 0.5f * mix) + wetGain * mix * wetL;
    right = right * (1.0f - 0.5f * mix) + wetGain * mix * wetR;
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
