#pragma once

#include "Patch.h"
#include "Wavetable.h"

#include <memory>

namespace kivo
{

/** The render-ready form of a patch: a full copy and its two built wavetables. Immutable once built,
    so one runtime can be read by an audio thread while other threads still hold references. */
struct PatchRuntime
{
    Patch patch;
    Wavetable tableA;
    Wavetable tableB;
};

/** Copies the patch and builds both wavetables. It does not sanitize: callers pass sanitized patches.
    Allocates and takes a few milliseconds; never call it on the audio thread. */
std::shared_ptr<const PatchRuntime> buildRuntime (const Patch& patch);

} // namespace kivo
