#include "sound/Loudness.h"
#include "sound/ReferencePhrase.h"

#include "generator/SoundGenerator.h"

#include "ThreadTime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

// What levelling adds to every new sound and More Like This: the reference phrase rendered through the
// whole synth, the clipper undone, the gain searched and the true peak read.

using namespace kivo;

namespace
{
    constexpr int numSounds = 40;



    /** Accepted patches of one category (-1: every category in turn) across the four styles. */
    std::vector<Patch> patches (int category)
    {
        const SoundGenerator g (UserKey::fromString ("bench"));
        std::vector<Patch> result;
        for (int i = 0; i < numSounds; ++i)
            result.push_back (g.generate (g.makeCode ((std::uint64_t) i), category < 0 ? i % 4 : category, (i / 4) % 4, 0u));
        return result;
    }

    template <typename Work>
    void perSound (benchmark::State& state, Work&& work)
    {
        const auto sounds = patches ((int) state.range (0));
        std::vector<double> cpu;
        for (auto _ : state)
            for (const auto& patch : sounds)
            {
                const auto start = threadMilliseconds();
                work (patch);
                cpu.push_back (threadMilliseconds() - start);
            }
        state.counters["p50_cpu_ms"] = percentile (cpu, 0.5);
        state.counters["p95_cpu_ms"] = percentile (cpu, 0.95);
        state.counters["max_cpu_ms"] = *std::max_element (cpu.begin(), cpu.end());
    }
}

/** The whole levelling stage per sound; argument: the category (-1 all four in turn). */
static void levelNewSound (benchmark::State& state)
{
    perSound (state, [] (const Patch& p) { benchmark::DoNotOptimize (levelPatch (p)); });
}
BENCHMARK (levelNewSound)->Arg (-1)->Arg (stab)->Arg (bass)->Arg (sequence)->Arg (atmos)->Iterations (1)->Unit (benchmark::kMillisecond);

/** Its largest part: the reference phrase through a fresh synth (wavetables built). */
static void renderPhrase (benchmark::State& state)
{
    perSound (state, [] (const Patch& p) { benchmark::DoNotOptimize (renderReferencePhrase (p)); });
}
BENCHMARK (renderPhrase)->Arg (-1)->Iterations (1)->Unit (benchmark::kMillisecond);
