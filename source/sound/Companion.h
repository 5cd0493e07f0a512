#pragma once

#include "patterns/DrumKit.h"
#include "patterns/DrumPattern.h"
#include "patterns/Melody.h"

#include "engine/Patch.h"
#include "seed/UserKey.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kivo
{

/** The values that regenerate a sound's kit and groove; saved projects store them instead of samples. */
struct KitValues
{
    std::string kitCode;
    std::uint64_t kitSeed = 0;
    float kitBright = 0.0f;
    int kitStyle = 0;
    int kitVer = currentKitVersion;

    bool operator== (const KitValues&) const = default;
};

/** A user's brightness moves a kit at most this far either way; beyond it the kit synthesis gives
    non-finite samples. */
constexpr float maxKitBrightness = 0.7f;

/** Kit values read back from outside (a saved project, the sound library), made safe to build a kit
    from: a brightness that is no number takes the reading user's (`key`), one beyond a user's range is
    limited to it, and a style or version that does not exist reads as the nearest one that does. Values
    a program wrote come back unchanged. */
KitValues sanitizedKitValues (KitValues values, const UserKey& key);

/** The kit values of a new kit for the sound `code`: its seed from the key, the user's brightness,
    the current algorithm. */
KitValues newKitValues (const UserKey& key, std::string_view code, int style);

/** The kit the values describe, at `sampleRate`, with the metal voice allowed. */
DrumKit makeKit (const KitValues& values, float sampleRate);

/** The groove that belongs to a kit: seeded from its kit code, in its style. A sound's drums are one
    thing, so the groove always follows the kit's values, never the patch's. */
DrumPattern grooveOf (const UserKey& key, const KitValues& values);

/** The melody of a new sound: seeded from the key, the sound's code and the melody counter, in the
    sound's category and style, with key, scale and tempo left to the generator. */
Melody companionMelody (const UserKey& key, const Patch& patch, std::uint64_t melodyCounter);

} // namespace kivo
