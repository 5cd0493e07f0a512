/*
 * Compares two measurements as a weighted Euclidean distance: centroid and rolloff in octaves,
 * times as log ratios, the mean absolute band difference in 12 dB units, and flatness and drift as
 * plain differences.
 */
#include "SoundFeatures.h"

#include <cmath>

namespace kivo
{

float SoundFeatures::distance (const SoundFeatures& b) const
{
    const float dc = logCentroid - b.logCentroid;
    const float dr = 0.5f * (logRolloff - b.logRolloff);
    const float dp = 0.25f * std::log2 ((peakTime + 0.002f) / (b.peakTime + 0.002f));
    // The offsets keep zero times finite: decays of 0 and 0.1 s differ by 0.5 × log2(6) ≈ 1.29.
    const float dd = 0.5f * std::log2 ((decayTime + 0.02f) / (b.decayTime + 0.02f));

    float bandSum = 0.0f;
    for (int i = 0; i < numBands; ++i)
        bandSum += std::fabs (bands[(std::size_t) i] - b.bands[(std::size_t) i]);
    // The mean band difference in units of 12 dB.
    const float db = bandSum * 0.125f / 12.0f;

    const float df = 1.5f * (flatness - b.flatness);
    const float dz = 0.6f * (centroidDrift - b.centroidDrift);

    return std::sqrt (dc * dc + dr * dr + dp * dp + dd * dd + db * db + df * df + dz * dz);
}

} // namespace kivo
