#include "patterns/DrumKit.h"
#include "patterns/Hat.h"
#include "patterns/Membrane.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{

// A whole kit at 48 kHz, as the new-sound job and a state restore build it (goal: under 20 ms median).
void generateKitSeededAt48k (benchmark::State& state)
{
    std::uint64_t seed = 1;
    for (auto _ : state)
    {
        auto kit = kivo::generateKitSeeded (seed, 0.2f, 48000.0f, (int) (seed % 4), true, kivo::currentKitVersion);
        benchmark::DoNotOptimize (kit);
        seed = seed % 8 + 1; // a few kits, so no single lucky seed sets the figure
    }
}
BENCHMARK (generateKitSeededAt48k)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

// The same kits where the host runs at 44.1 kHz: made at 48 kHz, then converted.
void generateKitSeededAt44k (benchmark::State& state)
{
    std::uint64_t seed = 1;
    for (auto _ : state)
    {
        auto kit = kivo::generateKitSeeded (seed, 0.2f, 44100.0f, (int) (seed % 4), true, kivo::currentKitVersion);
        benchmark::DoNotOptimize (kit);
        seed = seed % 8 + 1;
    }
}
BENCHMARK (generateKitSeededAt44k)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

// Baseline: the same kits in version 2, whose voices end at fixed lengths instead of ringing out.
void generateVersion2KitAt48k (benchmark::State& state)
{
    std::uint64_t seed = 1;
    for (auto _ : state)
    {
        auto kit = kivo::generateKitSeeded (seed, 0.2f, 48000.0f, (int) (seed % 4), true, 2);
        benchmark::DoNotOptimize (kit);
        seed = seed % 8 + 1;
    }
}
BENCHMARK (generateVersion2KitAt48k)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

// The longest membrane the kit asks for (djembe, 0.3 s ring time, rendered until it has died away:
// 129 600 samples).
void longestMembrane (benchmark::State& state)
{
    for (auto _ : state)
    {
        kivo::Rng rng (7);
        auto x = kivo::makeMembrane (rng, 48000.0f, 95.0f, 0.3f, 0.2f, 0.0f, kivo::currentKitVersion);
        benchmark::DoNotOptimize (x);
    }
}
BENCHMARK (longestMembrane)->Unit (benchmark::kMillisecond);

// The longest open hat (0.3 s decay, rendered until it has died away: 129 600 samples).
void longestOpenHat (benchmark::State& state)
{
    for (auto _ : state)
    {
        kivo::Rng rng (7);
        auto x = kivo::makeHat (rng, 48000.0f, 0.3f, 0.0f, kivo::currentKitVersion);
        benchmark::DoNotOptimize (x);
    }
}
BENCHMARK (longestOpenHat)->Unit (benchmark::kMillisecond);

} // namespace

namespace
{

// Baseline for the membrane: the six partials and two envelopes with one exponential each per sample,
// the way the formula reads, instead of the recursive decays the kit uses.
void membraneWithExponentialsBaseline (benchmark::State& state)
{
    constexpr float rate = 48000.0f, decay = 0.3f;
    const auto n = (std::size_t) (rate * (decay * 4.0f + 0.05f));
    std::vector<float> out (n);
    for (auto _ : state)
    {
        std::array<float, 6> phases {};
        for (std::size_t i = 0; i < n; ++i)
        {
            const float t = (float) i / rate;
            const float p = 1.0f + 0.05f * std::exp (-t / 0.03f);
            float sum = 0.0f;
            for (std::size_t m = 0; m < 6; ++m)
            {
                phases[m] += 95.0f * (1.0f + 0.3f * (float) m) * p / rate;
                if (phases[m] >= 1.0f)
                    phases[m] -= 1.0f;
                sum += std::sin (6.2831853f * phases[m]) * std::exp (-t / (decay / (1.0f + (float) m)));
            }
            out[i] = sum + std::exp (-t / 0.008f);
        }
        benchmark::DoNotOptimize (out.data());
    }
}
BENCHMARK (membraneWithExponentialsBaseline)->Unit (benchmark::kMillisecond);

} // namespace
