#pragma once

#include "DrumPattern.h"
#include "seed/UserKey.h"

#include <cstdint>
#include <string_view>

namespace kivo
{

/** The seed of the groove that belongs to the kit code `code`: combine(key.hash("groove"), hashName(code)). */
std::uint64_t grooveSeed (const UserKey& key, std::string_view code);

/** A four-bar groove in the style (1 Dub, 2 Hypnotic, 3 Raw, anything else Deep) from a groove seed. */
DrumPattern generateGrooveSeeded (std::uint64_t seed, int style);

/** The groove for the kit code `code`, the same code that seeds the kit. */
DrumPattern generateGroove (const UserKey& key, std::string_view code, int style);

} // namespace kivo
