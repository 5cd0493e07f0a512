#pragma once

#include <vector>

namespace kivo
{

/** One drum hit on the grid of sixteenth-note steps. */
struct DrumHit
{
    int step = 0;  // from the start of the pattern
    int voice = 0; // `DrumVoice`
    int velocity = 100;

    bool operator== (const DrumHit&) const = default;
};

/** A drum loop: hits sorted by step (stable, so a step's hits keep their order) and a swing amount. */
struct DrumPattern
{
    int bars = 4;
    float swing = 0.54f; // 0.5 is straight; larger values delay every odd step
    std::vector<DrumHit> hits;

    bool operator== (const DrumPattern&) const = default;
};

} // namespace kivo
