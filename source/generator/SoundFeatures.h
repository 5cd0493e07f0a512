#pragma once

#include <array>

namespace kivo
{

/** The measurement of one rendered note of a patch. Callers check `valid` before anything else. */
struct SoundFeatures
{
    static constexpr int numBands = 8;

    float logCentroid = 0.0f;
    float logRolloff = 0.0f;
    float peakTime = 0.0f;
    float decayTime = 0.0f;
    float level = 0.0f;
    std::array<float, numBands> bands {};
    float flatness = 0.0f;
    float centroidDrift = 0.0f;
    bool valid = false;

    /** How different two sounds are to a listener; below 0.3 they count as the same sound. `level`
        and `valid` take no part. */
    float distance (const SoundFeatures& other) const;

    bool operator== (const SoundFeatures&) const = default;
};

} // namespace kivo
