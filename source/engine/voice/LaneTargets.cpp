#include "LaneTargets.h"

#include <array>
#include <atomic>
#include <cstdint>

#if defined(KIVO_WIDE_LANES)
#include <hwy/targets.h>
#endif

namespace kivo
{

void renderVoicesBaseline (Voice* const* voices, int count, float* left, float* right, int n);
#if defined(KIVO_WIDE_LANES)
void renderVoicesPortable (Voice* const* voices, int count, float* left, float* right, int n);
void renderVoicesAvx2 (Voice* const* voices, int count, float* left, float* right, int n);
void renderVoicesAvx512 (Voice* const* voices, int count, float* left, float* right, int n);
#endif

namespace
{
constexpr std::array<LaneKernel, 4> kernels { {
    { LaneTarget::baseline, "baseline", 2, renderVoicesBaseline },
#if defined(KIVO_WIDE_LANES)
    { LaneTarget::portable, "portable", 2, renderVoicesPortable },
    { LaneTarget::avx2, "avx2", 4, renderVoicesAvx2 },
    { LaneTarget::avx512, "avx512", 8, renderVoicesAvx512 },
#endif
} };

struct Available
{
    std::array<LaneTarget, 4> targets {};
    std::size_t count = 0;

    Available()
    {
#if defined(KIVO_WIDE_LANES)
        // Highway reads the processor's flags and whether the system saves the wide registers. Its
        // SSE4 target also asks for AES and CLMUL, which the lanes do not use: the baseline file is
        // built without them, so the compiler's own check of SSE4 decides. This runs among the
        // static constructors, so the compiler's processor model is initialised here first.
        const std::int64_t cpu = hwy::SupportedTargets();
        __builtin_cpu_init();
        targets[count++] = LaneTarget::portable;
        if (__builtin_cpu_supports ("sse4.1") && __builtin_cpu_supports ("sse4.2"))
            targets[count++] = LaneTarget::baseline;
        if ((cpu & HWY_AVX2) != 0)
            targets[count++] = LaneTarget::avx2;
        if ((cpu & HWY_AVX3) != 0)
            targets[count++] = LaneTarget::avx512;
#else
        targets[count++] = LaneTarget::baseline;
#endif
    }
};

// Decided before main, so that no audio thread ever waits on a first-use guard.
const Available available;

const LaneKernel& kernelFor (LaneTarget t)
{
    for (const auto& k : kernels)
        if (k.target == t)
            return k;
    return kernels[0];
}

LaneTarget bestTarget()
{
    return available.count > 0 ? available.targets[available.count - 1] : LaneTarget::baseline;
}

std::atomic<const LaneKernel*> current { nullptr };
} // namespace

std::span<const LaneTarget> availableLaneTargets()
{
    return { available.targets.data(), available.count };
}

const LaneKernel& laneKernel()
{
    const LaneKernel* k = current.load (std::memory_order_relaxed);
    return k != nullptr ? *k : kernelFor (bestTarget());
}

void useLaneTarget (LaneTarget target)
{
    current.store (&kernelFor (target), std::memory_order_relaxed);
}

void useBestLaneTarget()
{
    current.store (nullptr, std::memory_order_relaxed);
}

} // namespace kivo
