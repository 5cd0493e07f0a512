#pragma once

#include <cstdint>
#include <vector>

namespace kivo
{

class FftPlan;

/** Samples in one single-cycle waveform. */
constexpr int cycleLength = 2048;

/** Shape types of the cycle generators. */
enum CycleType : int { fmSine = 0, shapedSine = 1, additive = 2, phaseDistorted = 3, decayingBurst = 4, sawPulse = 5 };

/** Resizes `out` to `cycleLength` and fills it with one cycle of the given shape type (any unknown
    type is the saw–pulse blend). `params` points to four parameters in [0, 1]; only the additive
    type reads the fourth and the seed, which sets its random phases. */
void generateCycle (int type, const float* params, std::uint64_t seed, std::vector<double>& out);

/** The same, with a caller-owned transform plan of `cycleLength / 2` points and a work buffer of
    `cycleLength` values: the additive shape is evaluated through one inverse transform instead of
    64 sines per sample. */
void generateCycle (int type, const float* params, std::uint64_t seed, std::vector<double>& out,
                    const FftPlan& halfPlan, std::vector<double>& work);

} // namespace kivo
