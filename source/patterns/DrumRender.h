#pragma once

#include "DrumKit.h"
#include "DrumPattern.h"

#include <vector>

namespace kivo
{

/** Adds `loops` repetitions of `pattern` played on `kit` at `bpm` into `left` and `right`, which the
    caller has sized; nothing beyond their sizes is written. Odd steps are delayed by the pattern's swing
    and voices are placed with constant-power pans. A tempo or sample rate that is not a positive finite
    number renders nothing. */
void renderDrums (const DrumKit& kit, const DrumPattern& pattern, float bpm, float sampleRate, int loops,
                  std::vector<float>& left, std::vector<float>& right);

} // namespace kivo
