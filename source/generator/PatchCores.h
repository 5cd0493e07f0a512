#pragma once

#include "engine/Patch.h"
#include "seed/Rng.h"
#include "seed/UserDna.h"

namespace kivo
{

/** The detune amount, then the category's unison, envelopes, filter, sub and noise: what makes a stab,
    a bass, a sequence or an atmosphere. One of the steps of `SoundGenerator::randomPatch`, which alone
    fixes their order. */
void drawCategoryCore (Patch& p, Rng& rng, int category, int style, const UserDna& dna);

} // namespace kivo
