// The voices' lanes compiled for one instruction set; LaneTargets.cpp chooses among them at run time.

#include "VoiceLanesRender.h"

namespace kivo
{

void renderVoicesBaseline (Voice* const* voices, int count, float* left, float* right, int n)
{
    renderVoiceLanes<2> (voices, count, left, right, n);
}

} // namespace kivo
