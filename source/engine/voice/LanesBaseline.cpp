// The voices' lanes compiled for one instruction set; LaneTargets.cpp chooses among them at run time.

#include "VoiceLanesRender.h"

#if HWY_ARCH_X86
// SSE4: its blends make the lanes' selects one instruction each.
static_assert (HWY_STATIC_TARGET == HWY_SSE4, "the baseline lanes are built with -msse4.2");
#endif

namespace kivo
{

void renderVoicesBaseline (Voice* const* voices, int count, float* left, float* right, int n)
{
    renderVoiceLanes<2> (voices, count, left, right, n);
}

} // namespace kivo
