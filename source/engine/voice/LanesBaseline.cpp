// The voices' lanes compiled for one instruction set; LaneTargets.cpp chooses among them at run time.

#include "VoiceLanesRender.h"

#if HWY_ARCH_X86
// SSSE3, Highway's lowest x86 target.
static_assert (HWY_STATIC_TARGET == HWY_SSSE3, "the baseline lanes are built with -mssse3");
#endif

namespace kivo
{

void renderVoicesBaseline (Voice* const* voices, int count, float* left, float* right, int n)
{
    renderVoiceLanes<2> (voices, count, left, right, n);
}

} // namespace kivo
