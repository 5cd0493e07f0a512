/*
 * Times the sound generator and its analysis. Per-call CPU and wall times are collected by hand
 * and reported as percentile counters. The generation figures come from one shared generator with
 * an empty history and from a copy whose history is full, so the two show what a full history adds
 * to each call.
 */
#include "generator/SoundAnalysis.h"
#include "generator/SoundGenerator.h"

#include "ThreadTime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

using namespace kivo;

namespace
{
    constexpr float analysisRate = 48000.0f;
    constexpr int numCodes = 100;

    const SoundGenerator& baseGenerator()
    {
        static const SoundGenerator g (UserKey::fromString ("bench"));
        return g;
    }

    /** A generator whose history is full of the user's own earlier sounds. */
    SoundGenerator withFullHistory()
    {
        // The copy shares the base key, and its history holds maxHistory analyses of sounds from
        // codes 1000 and up, none of which the timed codes 0 to 99 reuse.
        SoundGenerator g (baseGenerator().getKey());
        for (std::uint64_t n = 0; n < SoundGenerator::maxHistory; ++n)
        {
            const auto p = g.generate (g.makeCode (1000 + n), (int) (n % 5) - 1, (int) (n % 4), 0u);
            g.addToHistory (analyze (p, analysisRate));
        }
        return g;
    }



    /** Generates 100 codes of mixed categories and styles, one at a time, and reports the
        per-call median and 95th percentile. */
    void generateCodes (benchmark::State& state, const SoundGenerator& g)
    {
        std::vector<double> cpu, wall;
        for (auto _ : state)
        {
            for (int i = 0; i < numCodes; ++i)
            {
                const auto start = std::chrono::steady_clock::now();
                const auto startCpu = threadMilliseconds();
                // Category runs through -1 to 3 and style changes every five codes: for i = 7,
                // category 1 and style 1.
                auto p = g.generate (g.makeCode ((std::uint64_t) i), i % 5 - 1, (i / 5) % 4, 0u);
                benchmark::DoNotOptimize (p);
                cpu.push_back (threadMilliseconds() - startCpu);
                wall.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
            }
        }
        // With one iteration these come from exactly numCodes samples.
        state.counters["p50_cpu_ms"] = percentile (cpu, 0.5);
        state.counters["p95_cpu_ms"] = percentile (cpu, 0.95);
        state.counters["max_cpu_ms"] = *std::max_element (cpu.begin(), cpu.end());
        state.counters["p50_wall_ms"] = percentile (wall, 0.5);
        state.counters["p95_wall_ms"] = percentile (wall, 0.95);
    }
}

static void analyzeOnePatch (benchmark::State& state)
{
    const auto& g = baseGenerator();
    const auto p = g.candidate (g.makeCode (0), (int) state.range (0), deep, 0u, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize (analyze (p, analysisRate));
    state.SetLabel (state.range (0) == atmos ? "Atmos (2.6 s rendered)" : "1.2 to 1.3 s rendered");
}
// One run for each category value from stab to atmos.
BENCHMARK (analyzeOnePatch)->DenseRange (stab, atmos)->Unit (benchmark::kMillisecond);

static void generateEmptyHistory (benchmark::State& state)
{
    generateCodes (state, baseGenerator());
}
BENCHMARK (generateEmptyHistory)->Iterations (1)->Unit (benchmark::kMillisecond);

static void generateFullHistory (benchmark::State& state)
{
    // Static, so the history is filled only once; it is built before the hand-timed calls, so its
    // cost stays out of the counters.
    static const auto g = withFullHistory();
    generateCodes (state, g);
}
BENCHMARK (generateFullHistory)->Iterations (1)->Unit (benchmark::kMillisecond);
