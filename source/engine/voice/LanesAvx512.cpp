// The voices' lanes compiled for one instruction set; LaneTargets.cpp chooses among them at run time.

#include "VoiceLanesRender.h"

static_assert (HWY_STATIC_TARGET == HWY_AVX3, "the AVX-512 lanes are built with -mavx512f/vl/dq/bw");

namespace kivo
{

void renderVoicesAvx512 (Voice* const* voices, int count, float* left, float* right, int n)
{
    renderVoiceLanes<8> (voices, count, left, right, n);
}

} // namespace kivo
