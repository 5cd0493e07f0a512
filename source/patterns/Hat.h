#pragma once

#include "seed/Rng.h"

#include <vector>

namespace kivo
{

/** A metallic hi-hat hit: a bank of detuned squares (or, from version 2, sometimes an FM tone) mixed
    with noise and high-passed (from version 3 also low-passed, and rendered until it has died away).
    Takes 4 draws from `rng` in version 1 and 8 from version 2 on, whatever the length. */
std::vector<float> makeHat (Rng& rng, float sampleRate, float decay, float tone, int version);

} // namespace kivo
