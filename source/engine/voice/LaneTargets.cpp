#include "LaneTargets.h"

#include <array>
#include <atomic>

#if defined(KIVO_WIDE_LANES)
#include <xsimd/xsimd.hpp>
#endif

namespace kivo
{

void renderVoicesBaseline (Voice* const* voices, int count, float* left, float* right, int n);
#if defined(KIVO_WIDE_LANES)
void renderVoicesAvx2 (Voice* const* voices, int count, float* left, float* right, int n);
void renderVoicesAvx512 (Voice* const* voices, int count, float* left, float* right, int n);
#endif

namespace
{
constexpr std::array<LaneKernel, 3> kernels { {
    { LaneTarget::baseline, "baseline", 2, renderVoicesBaseline },
#if defined(KIVO_WIDE_LANES)
    { LaneTarget::avx2, "avx2", 4, renderVoicesAvx2 },
    { LaneTarget::avx512, "avx512", 8, renderVoicesAvx512 },
#endif
} };

struct Available
{
    std::array<LaneTarget, 3> targets {};
    std::size_t count = 0;

    Available()
    {
        targets[count++] = LaneTarget::baseline;
#if defined(KIVO_WIDE_LANES)
        // The processor's flags as xsimd reads them, and the compiler's own check, which also asks
        // whether the system saves the wide registers. This runs among the static constructors,
        // so the compiler's processor model is initialised here first.
        __builtin_cpu_init();
        const auto cpu = xsimd::available_architectures();
        if (cpu.avx2 && __builtin_cpu_supports ("avx2"))
            targets[count++] = LaneTarget::avx2;
        if (cpu.avx512f && cpu.avx512dq && cpu.avx512bw && __builtin_cpu_supports ("avx512f")
            && __builtin_cpu_supports ("avx512vl") && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512bw"))
            targets[count++] = LaneTarget::avx512;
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
