#pragma once

#include <span>

namespace kivo
{

class Voice;

/** The instruction sets the voices' lanes are compiled for (Highway's static targets). Each renders
    exactly the same samples; the wider ones render more voices per instruction. A group holds as
    many voices as one register holds doubles (the phases are doubles). */
enum class LaneTarget
{
    baseline,   ///< SSE4: two voices side by side
    avx2,       ///< four voices side by side
    avx512,     ///< eight voices side by side
    portable,   ///< the plain x86-64 baseline, Highway's emulated vectors: two voices, for processors without SSE4
};

struct LaneKernel
{
    LaneTarget target;
    const char* name;
    /** Voices per group. */
    int width;
    /** Renders n samples of `count` ≤ width voices that passed `Voice::beginRender` and share their
        constants (`VoicePatchConstants::shared`), adding them into the mix in their order. */
    void (*render) (Voice* const* voices, int count, float* left, float* right, int n);
};

/** The targets compiled into this build that the processor runs, narrowest first. */
std::span<const LaneTarget> availableLaneTargets();

/** The kernel in use: the widest available one unless a test chose another. */
const LaneKernel& laneKernel();

/** Makes every synth in the process render with `target` from its next block on (it must be
    available); for tests and benchmarks that compare the targets. */
void useLaneTarget (LaneTarget target);

/** Back to the automatic choice. */
void useBestLaneTarget();

/** Renders with the kernel in use. */
inline void renderVoices (Voice* const* voices, int count, float* left, float* right, int n)
{
    laneKernel().render (voices, count, left, right, n);
}

} // namespace kivo
