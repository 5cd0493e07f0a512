// Engine speed, as multiples of real time on one core (48 kHz), and memory. The voice benchmarks take
// the block size and the voices' lane target (0: the automatic choice, 1: baseline, 2: AVX2,
// 3: AVX-512; a target the processor lacks is skipped).

#include "engine/Synth.h"
#include "engine/voice/LaneTargets.h"

#include "HeavyPatch.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr float benchRate = 48000.0f;
constexpr int samplesPerIteration = 48128;     // about one second of audio, a multiple of every block

using kivo::bench::heavyPatch;

kivo::Patch typicalPatch()
{
    kivo::Patch p;
    p.wa.tA = 0;
    p.wa.a1 = { 0.8f, 0.3f, 0.6f, 0.5f };
    p.wtPosA = 0.3f;
    p.unison = 2;
    p.unisonDetune = 12.0f;
    p.unisonWidth = 0.5f;
    p.preDrive = 0.3f;
    p.foldAmt = 0.2f;
    p.reso = 0.4f;
    p.aS = 0.8f;
    p.delayMix = 0.3f;
    p.revMix = 0.3f;
    return p;
}

/** Chooses the lane target of the benchmark's second argument; false (and the benchmark skipped)
    when this processor does not run it. */
bool chooseTarget (benchmark::State& state)
{
    const auto choice = state.range (1);
    if (choice == 0)
    {
        kivo::useBestLaneTarget();
        return true;
    }
    const auto target = static_cast<kivo::LaneTarget> (choice - 1);
    for (const auto t : kivo::availableLaneTargets())
        if (t == target)
        {
            kivo::useLaneTarget (target);
            return true;
        }
    state.SkipWithError ("this processor lacks the target");
    return false;
}

/** Held notes from the start, or, staggered, each a few samples after the one before, as a host's
    sample-exact note events start them: then the voices' control updates fall on different samples. */
void renderVoices (benchmark::State& state, const kivo::Patch& patch, int voices, bool staggered = false)
{
    if (! chooseTarget (state))
        return;
    const int blockSize = (int) state.range (0);
    kivo::Synth synth;
    synth.prepare (benchRate);
    synth.setRuntime (kivo::buildRuntime (patch));
    std::vector<float> lead (16);
    for (int v = 0; v < voices; ++v)
    {
        synth.noteOn (40 + 3 * v, 0.8f);
        if (staggered)
            synth.process (lead.data(), lead.data() + 8, 1 + (5 * v) % 7);
    }

    std::vector<float> left ((std::size_t) blockSize), right ((std::size_t) blockSize);
    for (auto _ : state)
    {
        for (int done = 0; done < samplesPerIteration; done += blockSize)
            synth.process (left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
    }
    const double audioSeconds = (double) state.iterations() * samplesPerIteration / benchRate;
    state.counters["xRealTime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.SetLabel (kivo::laneKernel().name);
    kivo::useBestLaneTarget();
}

void heavySixteenVoices (benchmark::State& state) { renderVoices (state, heavyPatch(), 16); }
void typicalEightVoices (benchmark::State& state) { renderVoices (state, typicalPatch(), 8); }
/** The patch as new sounds play it: the newest render version shapes at twice the rate. */
kivo::Patch inNewestRender (kivo::Patch patch)
{
    patch.render = kivo::currentRender;
    return patch;
}
void heavySixteenVoicesNewestRender (benchmark::State& state) { renderVoices (state, inNewestRender (heavyPatch()), 16); }
void typicalEightVoicesNewestRender (benchmark::State& state) { renderVoices (state, inNewestRender (typicalPatch()), 8); }
void heavySixteenVoicesStaggered (benchmark::State& state) { renderVoices (state, heavyPatch(), 16, true); }
void typicalEightVoicesStaggered (benchmark::State& state) { renderVoices (state, typicalPatch(), 8, true); }

/** Block sizes 64, 256 and 512 with the automatic target, then every target at 256. */
void voiceArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "block", "target" });
    for (const int block : { 64, 256, 512 })
        b->Args ({ block, 0 });
    for (const int target : { 1, 2, 3 })
        b->Args ({ 256, target });
}

void buildRuntimeAdditive (benchmark::State& state)
{
    kivo::Patch p;
    p.wa.tA = 2;
    p.wa.tB = 0;
    p.wa.mix = 0.4f;
    p.wa.a1 = { 0.9f, 0.2f, 0.7f, 0.1f };
    p.wa.b1 = { 0.1f, 0.9f, 0.3f, 0.8f };
    p.wb.tA = 2;
    p.wb.tB = 2;
    p.wb.mix = 0.5f;
    p.wb.ph = 0.3f;
    p.wb.a1 = { 0.2f, 0.8f, 0.1f, 0.9f };
    p.wb.b1 = { 0.7f, 0.3f, 0.9f, 0.2f };
    for (auto _ : state)
        benchmark::DoNotOptimize (kivo::buildRuntime (p));
}

void memory (benchmark::State& state)
{
    kivo::Synth synth;
    synth.prepare ((float) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (synth.heapBytes());
    state.counters["synthHeapBytes"] = (double) synth.heapBytes();
    state.counters["synthObjectBytes"] = (double) sizeof (kivo::Synth);
    state.counters["runtimeHeapBytes"] = (double) (sizeof (kivo::PatchRuntime) + 2 * kivo::Wavetable::totalSize * sizeof (float));
}
} // namespace

BENCHMARK (heavySixteenVoices)->Apply (voiceArguments)->Unit (benchmark::kMillisecond);
BENCHMARK (typicalEightVoices)->Apply (voiceArguments)->Unit (benchmark::kMillisecond);
BENCHMARK (heavySixteenVoicesStaggered)->ArgNames ({ "block", "target" })->Args ({ 256, 0 })->Unit (benchmark::kMillisecond);
BENCHMARK (typicalEightVoicesStaggered)->ArgNames ({ "block", "target" })->Args ({ 256, 0 })->Unit (benchmark::kMillisecond);
BENCHMARK (heavySixteenVoicesNewestRender)->ArgNames ({ "block", "target" })->Args ({ 256, 0 })->Unit (benchmark::kMillisecond);
BENCHMARK (typicalEightVoicesNewestRender)->ArgNames ({ "block", "target" })->Args ({ 256, 0 })->Unit (benchmark::kMillisecond);
BENCHMARK (buildRuntimeAdditive)->Unit (benchmark::kMillisecond);
BENCHMARK (memory)->Arg (48000)->Arg (96000);
