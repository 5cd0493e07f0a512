#pragma once

#include "DrumKit.h"

#include <optional>

namespace kivo
{

/** The kit made at `fromRate`, converted to play at `toRate`: each one-shot resampled with a
    band-limited converter (the same waveform in time: pitch, envelope and length in seconds kept), then
    started and ended on exactly 0 as a one-shot must. Pans and gains are kept. Nothing when the
    converter cannot do it (a rate outside its range); a rate that is no positive number gives silent
    voices, as synthesis at such a rate does. */
std::optional<DrumKit> convertKit (const DrumKit& kit, float fromRate, float toRate);

} // namespace kivo
