#pragma once

#include "engine/Patch.h"
#include "seed/Rng.h"

namespace kivo
{

/** The variant step: a few whole-sound alternatives per category, drawn from a forked stream
    so that the main stream's later draws do not depend on which variant was taken. Variant 0
    keeps the sound as its category drew it. */
void applyVariant (Patch& p, Rng variantStream, int category, int style);

} // namespace kivo
