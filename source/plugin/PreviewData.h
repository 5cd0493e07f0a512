#pragma once

#include "engine/Patch.h"
#include "engine/PatchRuntime.h"
#include "patterns/DrumKit.h"
#include "patterns/DrumPattern.h"
#include "patterns/Melody.h"

#include <cstdint>
#include <memory>
#include <string>

/** The companion material of a sound: its melody, its drum kit and groove, and the five values that
    regenerate the kit and groove (what the saved state stores instead of samples). Immutable once
    published; shared by the jobs, the message side and the audio thread. */
struct PreviewData
{
    kivo::Melody melody;
    kivo::DrumKit kit;
    kivo::DrumPattern pattern;
    std::string kitCode;
    std::uint64_t kitSeed = 0;
    float kitBright = 0.0f;
    int kitStyle = 0;
    int kitVer = kivo::currentKitVersion;
    /** The sample rate the kit's samples were synthesised at (0: no kit yet). Not saved: a restored
        kit is made for the rate the instance runs at. */
    double kitRate = 0.0;
};

/** What one job hands back: the patch to commit, its runtime (empty when the job changes no sound)
    and new companion material (empty when it has none). */
struct BuildResult
{
    kivo::Patch patch;
    std::shared_ptr<const kivo::PatchRuntime> runtime;
    std::shared_ptr<const PreviewData> preview;
};
