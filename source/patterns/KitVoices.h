#pragma once

#include "seed/Rng.h"

#include <vector>

// The voices the kit synthesises itself (the membranes and hats are shared building blocks). Each
// takes the voice's own forked stream; the order of its draws is fixed, because saved projects rebuild
// kits from stored seeds.

namespace kivo
{

constexpr int rawKitStyle = 3;
constexpr int hypnoticKitStyle = 2;
constexpr int dubKitStyle = 1;

std::vector<float> makeKick (Rng& rng, float sampleRate, int style, float bright, int version);
std::vector<float> makeClap (Rng& rng, float sampleRate, int version);

/** Versions 1 and 2 play a short shaker as the ride voice. */
std::vector<float> makeShaker (Rng& rng, float sampleRate, float bright);

/** From version 3 the ride voice is a ride cymbal: a struck metallic bell over a wash that rings for a
    second or more. */
std::vector<float> makeRide (Rng& rng, float sampleRate, float bright);

std::vector<float> makeRim (Rng& rng, float sampleRate, int version);

/** Whether the metal hit replaces the rim: one draw, likelier in the harder styles. */
bool wantsMetal (Rng& rng, int style);
std::vector<float> makeMetal (Rng& rng, float sampleRate, float bright, int version);

} // namespace kivo
