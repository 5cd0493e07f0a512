/*
 * Builds a sound's preview material. makeCompanion makes the melody and passes it to withKit,
 * which adds the kit values, the kit synthesised at the rate, that rate and the groove. atRate
 * only resynthesises the kit from the stored values.
 */
#include "Companion.h"

#include "patterns/Groove.h"

PreviewData withKit (PreviewData base, const kivo::UserKey& key, const kivo::KitValues& values, double sampleRate)
{
    base.kitValues = values;
    base.kit = kivo::makeKit (values, (float) sampleRate);
    base.kitRate = sampleRate;
    base.pattern = kivo::grooveOf (key, values);
    return base;
}

PreviewData makeCompanion (const kivo::UserKey& key, const kivo::Patch& patch, std::int64_t melodyCounter,
                           double sampleRate)
{
    PreviewData preview;
    preview.melody = kivo::companionMelody (key, patch, (std::uint64_t) melodyCounter);
    // The melody is set first because withKit keeps everything in its copy of base except kit and
    // groove.
    return withKit (std::move (preview), key, kivo::newKitValues (key, patch.code, patch.style), sampleRate);
}

PreviewData atRate (PreviewData base, double sampleRate)
{
    base.kit = kivo::makeKit (base.kitValues, (float) sampleRate);
    base.kitRate = sampleRate;
    return base;
}
