#pragma once

#include "Companion.h"

#include "engine/Patch.h"
#include "patterns/DrumPattern.h"
#include "patterns/Melody.h"

#include <cstdint>
#include <limits>

namespace kivo
{

/** How a sound came to be. */
enum class SoundStep
{
    newSound,     // a new code searched for a patch
    variation,    // More Like This: a new code varied the current patch
    newKit        // the current sound with a new kit and groove
};

/** One sound as the user meets it: the patch, the counters its code and melody were taken with, and
    its companion material in the form that rebuilds it (the kit as values, not samples). Everything
    here is reproducible from the user's key; the plug-in and the tool make it the same way. */
struct Sound
{
    Patch patch;
    SoundStep step = SoundStep::newSound;
    /** The counter the sound's code was taken from; -1 when the code came from elsewhere (recall). */
    std::int64_t soundCounter = -1;
    /** The melody counter its melody is seeded with. */
    std::int64_t melodyCounter = 0;
    Melody melody;
    KitValues kit;
    DrumPattern groove;
    /** The level its output gain was set to: the integrated loudness (LUFS) and true peak (dBTP) of the
        patch playing its category's reference phrase. -inf when the sound is silent on it, NaN when it
        was not measured. */
    double loudness = std::numeric_limits<double>::quiet_NaN();
    double truePeak = std::numeric_limits<double>::quiet_NaN();
    /** The output gain the search's acceptance gave the patch before it was levelled: an instance
        remembers its recent sounds as the search measured them, so levelling never changes which
        candidates later searches accept. NaN when the sound was not levelled. */
    float acceptedGain = std::numeric_limits<float>::quiet_NaN();
};

} // namespace kivo
