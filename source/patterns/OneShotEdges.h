#pragma once

#include <vector>

namespace kivo
{

/** The first kit version whose voices are rendered until their own decay has fallen far below hearing,
    and then start and end without a click. Versions before it keep the lengths they were made with. */
constexpr int ringingKitVersion = 3;

constexpr bool ringsOut (int version) { return version >= ringingKitVersion; }

/** How far below its peak a one-shot has died away where it is allowed to end: far enough that the
    cut is below hearing in any mix, so the buffer ends on the voice's own decay, not on a step. */
constexpr double oneShotEndLevel = 1e-3 * 0.316227766; // −70 dB

/** Time constants an exponential decay takes to pass `oneShotEndLevel` with 4 dB to spare (74 dB):
    how long a voice is rendered before its edges are shaped. */
constexpr float ringOutTimeConstants = 8.5f;

/** The ramp a one-shot's first samples rise over. Every voice of the kit starts at or near full level
    within a sample or two (noise, random partial phases, an FM sweep), which is a click of its own;
    a quarter of a millisecond removes the step and leaves the attack. */
constexpr double onsetRampSeconds = 0.00025;

/** The last stretch of a one-shot, already below `oneShotEndLevel`, fades to exactly 0. */
constexpr double endFadeSeconds = 0.005;

/** Shapes a rendered one-shot so it starts and ends without a click: the onset ramps up from 0, the
    buffer ends `endFadeSeconds` after the last sample at or above `oneShotEndLevel` of the peak, and
    that last stretch fades out so the final sample is exactly 0. The voice must have been rendered long
    enough for its own decay to pass that level; a voice that never does keeps its whole length. */
void shapeOneShotEdges (std::vector<float>& samples, float sampleRate);

} // namespace kivo
