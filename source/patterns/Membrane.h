#pragma once

#include "seed/Rng.h"

#include <vector>

namespace kivo
{

/** A tuned drum-head hit (congas, djembe): six membrane modes plus a band of attack noise. Takes exactly
    26 draws from `rng` whatever the length, so the kit's later voices do not depend on this one's.
    `version` is the kit's: from 3 on the hit is rendered until it has died away. */
std::vector<float> makeMembrane (Rng& rng, float sampleRate, float freq, float decay, float noise, float bright, int version);

} // namespace kivo
