#pragma once

#include "seed/Rng.h"

#include <vector>

namespace kivo
{

/** A tuned drum-head hit (congas, djembe): six membrane modes plus a band of attack noise. Takes exactly
    26 draws from `rng` whatever the length, so the kit's later voices do not depend on this one's. */
std::vector<float> makeMembrane (Rng& rng, float sampleRate, float freq, float decay, float noise, float bright);

} // namespace kivo
