#pragma once

#include "Melody.h"
#include "seed/UserKey.h"

#include <cstdint>
#include <string_view>

namespace kivo
{

/** A four-bar loop for a sound of the given category (0 Stab, 1 Bass, 2 Sequence, anything else Atmos)
    and style (1 Dub, 2 Hypnotic, 3 Raw, anything else Deep). A negative `key`, a `scale` outside 0..2
    and a `bpm` of 0 or below let the generator choose. Pure: the same arguments give the same melody. */
Melody generateTechnoMelody (std::uint64_t seed, int category, int style, int key, int scale, float bpm);

/** The seed of the melody made for sound `code` at melody counter `counter`:
    combine(combine(key.hash("melody"), hashName(code)), counter). */
std::uint64_t melodySeed (const UserKey& key, std::string_view code, std::uint64_t counter);

} // namespace kivo
