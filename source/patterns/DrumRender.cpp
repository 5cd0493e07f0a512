#include "DrumRender.h"

#include <algorithm>
#include <cmath>

namespace kivo
{
namespace
{

// Not the exact square root of two: a centred voice plays at very nearly its own level.
constexpr float panCompensation = 1.414f;

bool positiveFinite (float x) { return std::isfinite (x) && x > 0.0f; }

/** Velocity to amplitude on a gentle curve: 127 at gain 1 gives 1, 64 gives about 0.40. */
float hitAmplitude (float gain, int velocity)
{
    const float g = gain * (float) velocity / 127.0f;
    return g > 0.0f ? g * (0.6f + 0.4f * g) : 0.0f;
}

} // namespace

void renderDrums (const DrumKit& kit, const DrumPattern& pattern, float bpm, float sampleRate, int loops,
                  std::vector<float>& left, std::vector<float>& right)
{
    if (loops < 1 || pattern.hits.empty() || ! positiveFinite (bpm) || ! positiveFinite (sampleRate))
        return;

    const double stepSeconds = 60.0 / (double) bpm / 4.0;
    const double loopSteps = 16.0 * (double) pattern.bars;
    const double swingDelay = ((double) pattern.swing - 0.5) * 2.0 * stepSeconds;
    // `right` is meant to be at least as long as `left`; never write past either.
    const auto length = (double) std::min (left.size(), right.size());

    for (int l = 0; l < loops; ++l)
        for (const auto& hit : pattern.hits)
        {
            if (hit.voice < 0 || hit.voice >= numDrumVoices)
                continue;
            const auto voice = (std::size_t) hit.voice;
            const auto& sample = kit.samples[voice];
            if (sample.empty())
                continue;

            const double s = (double) hit.step + (double) l * loopSteps;
            double time = s * stepSeconds;
            if (std::fmod (s, 2.0) != 0.0)
                time += swingDelay;

            const double firstSample = std::floor (time * (double) sampleRate);
            if (! (firstSample >= 0.0 && firstSample < length))
                continue; // before the buffer (a negative step) or beyond it
            const auto first = (std::size_t) firstSample;

            const float a = hitAmplitude (kit.gain[voice], hit.velocity);
            const float p = kit.pan[voice];
            const float gainLeft = std::sqrt ((1.0f - p) / 2.0f) * a;
            const float gainRight = std::sqrt ((1.0f + p) / 2.0f) * a;

            const auto count = std::min (sample.size(), (std::size_t) length - first);
            for (std::size_t j = 0; j < count; ++j)
            {
                left[first + j] += gainLeft * sample[j] * panCompensation;
                right[first + j] += gainRight * sample[j] * panCompensation;
            }
        }
}

} // namespace kivo
