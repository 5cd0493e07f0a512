// The voices' lanes compiled for one instruction set; LaneTargets.cpp chooses among them at run time.

#include "VoiceLanesRender.h"

static_assert (HWY_STATIC_TARGET == HWY_AVX2, "the AVX2 lanes are built with -mavx2");

namespace kivo
{

void renderVoicesAvx2 (Voice* const* voices, int count, float* left, float* right, int n)
{
    renderVoiceLanes<4> (voices, count, left, right, n);
}

} // namespace kivo
