/*
 * Trims a rendered one-shot so it ends shortly after its decay drops below −70 dB of its peak. Its
 * final stretch is faded to zero and its first samples are ramped up from zero.
 */
#include "OneShotEdges.h"

#include "SampleCount.h"

#include <algorithm>
#include <cmath>

namespace kivo
{

void shapeOneShotEdges (std::vector<float>& samples, float sampleRate)
{
    if (samples.empty())
        return;

    float peak = 0.0f;
    for (const float x : samples)
        peak = std::max (peak, std::abs (x));
    // With a peak of 1 the end level is about 3.16e-4. An all-zero buffer gets an end level of 0,
    // which every sample meets.
    const auto endLevel = (float) ((double) peak * oneShotEndLevel);

    std::size_t lastAudible = 0;
    // Scans from the end, so the first hit is the last audible sample.
    for (std::size_t i = samples.size(); i-- > 0;)
        if (std::abs (samples[i]) >= endLevel)
        {
            lastAudible = i;
            break;
        }

    const auto fade = std::max (samplesFor (sampleRate, (float) endFadeSeconds), (std::size_t) 1);
    // The buffer is only ever shortened, never extended, so a voice still loud at its end keeps
    // its whole length.
    samples.resize (std::min (samples.size(), lastAudible + 1 + fade));

    // Counting back from the end: the last sample gets gain 0, the one before 1 / fade, …
    const auto n = samples.size();
    const auto fadeLength = std::min (n, fade);
    for (std::size_t j = 0; j < fadeLength; ++j)
        samples[n - 1 - j] *= (float) j / (float) fade;

    // A buffer shorter than the ramp is ramped over its whole length.
    const auto ramp = std::min (n, samplesFor (sampleRate, (float) onsetRampSeconds));
    for (std::size_t i = 0; i < ramp; ++i)
        samples[i] *= (float) i / (float) ramp;
}

} // namespace kivo
