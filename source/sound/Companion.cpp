/*
 * Builds a sound's companion material (kit values, the drum kit, its groove and a new melody) from
 * the user's key and the sound's code. Kit values are made once by newKitValues or read back
 * through sanitizedKitValues. makeKit and grooveOf then rebuild the kit and groove from those
 * stored values alone.
 */
#include "Companion.h"

#include "patterns/Groove.h"
#include "patterns/TechnoMelody.h"

#include "seed/UserDna.h"

#include <algorithm>
#include <cmath>

namespace kivo
{

KitValues newKitValues (const UserKey& key, std::string_view code, int style)
{
    return { std::string (code), kitSeed (key, code), UserDna::fromKey (key).brightness, style, currentKitVersion };
}

KitValues sanitizedKitValues (KitValues values, const UserKey& key)
{
    // Styles exist from 0 to 3, so a stored style of 7 reads as 3 and one of -2 reads as 0.
    constexpr int lastKitStyle = 3;
    // A NaN or infinite brightness falls back to the reading key's own brightness rather than to
    // zero; a finite 0.9 is limited to 0.7.
    values.kitBright = std::isfinite (values.kitBright)
                           ? std::clamp (values.kitBright, -maxKitBrightness, maxKitBrightness)
                           : UserDna::fromKey (key).brightness;
    values.kitStyle = std::clamp (values.kitStyle, 0, lastKitStyle);
    values.kitVer = std::clamp (values.kitVer, firstKitVersion, currentKitVersion);
    return values;
}

DrumKit makeKit (const KitValues& values, float sampleRate)
{
    constexpr bool allowMetal = true;
    return generateKitSeeded (values.kitSeed, values.kitBright, sampleRate, values.kitStyle, allowMetal, values.kitVer);
}

DrumPattern grooveOf (const UserKey& key, const KitValues& values)
{
    return generateGroove (key, values.kitCode, values.kitStyle);
}

Melody companionMelody (const UserKey& key, const Patch& patch, std::uint64_t melodyCounter)
{
    constexpr int chooseRoot = -1, chooseScale = -1;
    constexpr float chooseTempo = 0.0f;
    return generateTechnoMelody (melodySeed (key, patch.code, melodyCounter), patch.category, patch.style,
                                 chooseRoot, chooseScale, chooseTempo);
}

} // namespace kivo
