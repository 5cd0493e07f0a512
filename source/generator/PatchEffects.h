#pragma once

#include "engine/Patch.h"
#include "seed/Rng.h"
#include "seed/UserDna.h"

namespace kivo
{

// The master chain's draws, steps of `SoundGenerator::randomPatch`, which alone fixes their order.

/** The order of drive, chorus and delay: two swaps shuffle the three. */
void drawEffectOrder (Patch& p, Rng& rng);
void drawDrive (Patch& p, Rng& rng, int style, const UserDna& dna);
void drawChorus (Patch& p, Rng& rng, int category);
/** The delay's division, feedback and tone, the reverb's size and damping, the tape's drive and wow. */
void drawDelayReverbTape (Patch& p, Rng& rng, int style, const UserDna& dna);
/** How much delay and reverb the category mixes in for a `space` of 0 … 1; bass stays dry. */
void mixSpace (Patch& p, int category, int style, float space);

} // namespace kivo
