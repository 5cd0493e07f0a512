#pragma once

#include "PreviewData.h"

#include "seed/UserKey.h"
#include "sound/Companion.h"

/** A copy of `base` (its melody survives) with the kit the values describe, synthesised at
    `sampleRate`, and the groove of the kit code. */
PreviewData withKit (PreviewData base, const kivo::UserKey& key, const kivo::KitValues& values, double sampleRate);

/** The companion material of a new sound: its melody from the key, the code and the melody counter,
    and a new kit and groove. */
PreviewData makeCompanion (const kivo::UserKey& key, const kivo::Patch& patch, std::int64_t melodyCounter,
                           double sampleRate);

/** A copy of `base` whose kit is synthesised anew, from the same values, at `sampleRate`; melody and
    groove stay as they are. */
PreviewData atRate (PreviewData base, double sampleRate);
