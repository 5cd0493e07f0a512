#pragma once

#include "PreviewData.h"

#include "generator/UserKey.h"

/** The kit fields of a preview, which regenerate its kit and groove. */
struct KitValues
{
    std::string kitCode;
    std::uint64_t kitSeed = 0;
    float kitBright = 0.0f;
    int kitStyle = 0;
    int kitVer = kivo::currentKitVersion;
};

/** The kit values of a new kit for the sound `code`: its seed from the key, the user's brightness. */
KitValues newKitValues (const kivo::UserKey& key, const std::string& code, int style);

/** Synthesises the kit at `sampleRate` and generates the groove (from the key and the kit code) into
    a copy of `base`, so that the base's melody survives. */
PreviewData withKit (PreviewData base, const kivo::UserKey& key, const KitValues& values, double sampleRate);

/** The companion material of a new sound: its melody from the key, the code and the melody counter,
    and a new kit and groove. */
PreviewData makeCompanion (const kivo::UserKey& key, const kivo::Patch& patch, std::int64_t melodyCounter,
                           double sampleRate);
