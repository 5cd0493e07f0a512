#pragma once

#include "engine/Patch.h"
#include "engine/PatchRuntime.h"
#include "patterns/DrumKit.h"
#include "patterns/DrumPattern.h"
#include "patterns/Melody.h"
#include "sound/Companion.h"

#include <cstdint>
#include <memory>
#include <string>

/** The companion material of a sound: its melody, the values that regenerate its kit and groove (what
    the saved state stores instead of samples), and the kit and groove made from them. Immutable once
    published; shared by the jobs, the message side and the audio thread. */
struct PreviewData
{
    kivo::Melody melody;
    kivo::KitValues kitValues;
    kivo::DrumKit kit;
    kivo::DrumPattern pattern;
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
