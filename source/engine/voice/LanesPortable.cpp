// The voices' lanes compiled for one instruction set; LaneTargets.cpp chooses among them at run time.

#include "VoiceLanesRender.h"

// Plain x86-64 (SSE2, which Highway has no target for): Highway emulates its 128-bit vectors lane by
// lane, the path for processors without SSE4.
static_assert (HWY_STATIC_TARGET == HWY_EMU128, "the portable lanes are built without instruction-set flags");

namespace kivo
{

void renderVoicesPortable (Voice* const* voices, int count, float* left, float* right, int n)
{
    renderVoiceLanes<2> (voices, count, left, right, n);
}

} // namespace kivo
