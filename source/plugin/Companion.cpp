#include "Companion.h"

#include "patterns/Groove.h"

PreviewData withKit (PreviewData base, const kivo::UserKey& key, const kivo::KitValues& values, double sampleRate)
{
    base.kitCode = values.kitCode;
    base.kitSeed = values.kitSeed;
    base.kitBright = values.kitBright;
    base.kitStyle = values.kitStyle;
    base.kitVer = values.kitVer;
    base.kit = kivo::makeKit (values, (float) sampleRate);
    base.kitRate = sampleRate;
    base.pattern = kivo::generateGroove (key, values.kitCode, values.kitStyle);
    return base;
}

PreviewData makeCompanion (const kivo::UserKey& key, const kivo::Patch& patch, std::int64_t melodyCounter,
                           double sampleRate)
{
    PreviewData preview;
    preview.melody = kivo::companionMelody (key, patch, (std::uint64_t) melodyCounter);
    return withKit (std::move (preview), key, kivo::newKitValues (key, patch.code, patch.style), sampleRate);
}

PreviewData atRate (PreviewData base, double sampleRate)
{
    const kivo::KitValues values { base.kitCode, base.kitSeed, base.kitBright, base.kitStyle, base.kitVer };
    base.kit = kivo::makeKit (values, (float) sampleRate);
    base.kitRate = sampleRate;
    return base;
}
