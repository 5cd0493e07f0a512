#include "Companion.h"

#include "generator/UserDna.h"
#include "patterns/Groove.h"
#include "patterns/TechnoMelody.h"

KitValues newKitValues (const kivo::UserKey& key, const std::string& code, int style)
{
    return { code, kivo::kitSeed (key, code), kivo::UserDna::fromKey (key).brightness, style,
             kivo::currentKitVersion };
}

PreviewData withKit (PreviewData base, const kivo::UserKey& key, const KitValues& values, double sampleRate)
{
    constexpr bool allowMetal = true;
    base.kitCode = values.kitCode;
    base.kitSeed = values.kitSeed;
    base.kitBright = values.kitBright;
    base.kitStyle = values.kitStyle;
    base.kitVer = values.kitVer;
    base.kit = kivo::generateKitSeeded (values.kitSeed, values.kitBright, (float) sampleRate, values.kitStyle,
                                        allowMetal, values.kitVer);
    base.pattern = kivo::generateGroove (key, values.kitCode, values.kitStyle);
    return base;
}

PreviewData makeCompanion (const kivo::UserKey& key, const kivo::Patch& patch, std::int64_t melodyCounter,
                           double sampleRate)
{
    constexpr int chooseKey = -1, chooseScale = -1;
    constexpr float chooseTempo = 0.0f;
    PreviewData preview;
    preview.melody = kivo::generateTechnoMelody (kivo::melodySeed (key, patch.code, (std::uint64_t) melodyCounter),
                                                 patch.category, patch.style, chooseKey, chooseScale, chooseTempo);
    return withKit (std::move (preview), key, newKitValues (key, patch.code, patch.style), sampleRate);
}
