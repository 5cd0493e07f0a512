#pragma once

#include "../Sine.h"
#include "VoiceLanes.h"

#include <cmath>

namespace kivo::stages::inline HWY_NAMESPACE
{

constexpr int chunkSize = Voice::controlInterval;

template <int W>
using Buffer = std::array<typename lanes::Of<W>::F, (std::size_t) chunkSize>;

template <int W>
using PhaseBuffer = std::array<typename lanes::Of<W>::D, (std::size_t) chunkSize>;

/** One step of a phase in cycles, wrapped once into [0, 1). */
template <typename D>
[[gnu::always_inline]] inline void advance (D& phase, D increment)
{
    phase += increment;
    phase = lanes::select (phase >= 1.0, phase - 1.0, phase);
}

/** The fractional part of a phase moved by an FM offset, over a chunk. Within the patch's ranges the
    offset stays within ±1 cycle, so one step either way suffices; `floor` remains for moves beyond
    that (an FM depth past its range) and runs only for the lanes and samples that need it. */
template <int W>
void offsetPhaseRun (typename lanes::Of<W>::D& phase, typename lanes::Of<W>::D increment, const Buffer<W>& offset,
                     PhaseBuffer<W>& cycle, int count)
{
    using T = lanes::Of<W>;
    using D = typename T::D;
    PhaseBuffer<W> moved;
    typename T::DMask outside {};
    auto p = phase;
    for (int s = 0; s < count; ++s)
    {
        const D x = p + lanes::toDouble<W> (offset[(std::size_t) s]);
        D c = lanes::select (x < 0.0, x + 1.0, x);
        c = lanes::select (c >= 1.0, c - 1.0, c);
        outside |= (c < 0.0) | (c >= 1.0);
        moved[(std::size_t) s] = x;
        cycle[(std::size_t) s] = c;
        advance (p, increment);
    }
    phase = p;
    if (lanes::anyLane (outside)) [[unlikely]]
        for (int s = 0; s < count; ++s)
            for (int l = 0; l < W; ++l)
            {
                const double c = cycle[(std::size_t) s][l];
                if (c < 0.0 || c >= 1.0)
                    cycle[(std::size_t) s].set (l, moved[(std::size_t) s][l] - std::floor (moved[(std::size_t) s][l]));
            }
}

/** The FM oscillator's phase offsets for the main oscillator, in cycles, with its decaying depth. */
template <int W>
void fmOffsets (VoiceLanes<W>& g, Buffer<W>& offset, int count)
{
    using F = typename lanes::Of<W>::F;
    constexpr float fmFloor = 0.12f;
    std::array<F, (std::size_t) chunkSize> turns, depth;
    auto phase = g.fmPhase;
    F envelope = g.fmEnvelope;
    const F floor = lanes::splat<F> (fmFloor);
    for (int s = 0; s < count; ++s)
    {
        turns[(std::size_t) s] = lanes::toFloat<W> (phase);
        depth[(std::size_t) s] = g.k.patch->fmAmt * envelope;
        advance (phase, g.fmIncrement);
        envelope = onePoleStepOf<OnePoleForm::weightedSum> (envelope, floor, g.k.fmDepth);
    }
    g.fmPhase = phase;
    g.fmEnvelope = envelope;
    for (int s = 0; s < count; ++s)
        offset[(std::size_t) s] = depth[(std::size_t) s] * g.fmVelocity * 0.25f * sinTurnsOf (turns[(std::size_t) s]);
}

/** A phase's run of cycle positions over the chunk, then the phase moved on. */
template <int W>
[[gnu::always_inline]] inline void phaseRun (typename lanes::Of<W>::D& phase, typename lanes::Of<W>::D increment,
                                             PhaseBuffer<W>& cycle, int count)
{
    auto p = phase;
    for (int s = 0; s < count; ++s)
    {
        cycle[(std::size_t) s] = p;
        advance (p, increment);
    }
    phase = p;
}

/** A phase's run over the chunk as float turns (what a sine or a triangle reads), then the phase
    moved on. */
template <int W>
[[gnu::always_inline]] inline void turnsRun (typename lanes::Of<W>::D& phase, typename lanes::Of<W>::D increment,
                                             Buffer<W>& turns, int count)
{
    auto p = phase;
    for (int s = 0; s < count; ++s)
    {
        turns[(std::size_t) s] = lanes::toFloat<W> (p);
        advance (p, increment);
    }
    phase = p;
}

/** Where lanes read one table: each lane's two neighbouring frames and the weight between them. */
template <int W>
struct TableLanes
{
    const std::array<const float*, W>& first;
    const std::array<const float*, W>& second;
    typename lanes::Of<W>::F mix;
    typename lanes::Of<W>::FMask framed;   ///< lanes with weight on the second frame
    bool secondFrame;                      ///< any lane with weight on it

    TableLanes (const std::array<const float*, W>& a, const std::array<const float*, W>& b, typename lanes::Of<W>::F m)
        : first (a), second (b), mix (m), framed (m != 0.0f), secondFrame (lanes::anyLane (framed))
    {
    }

    /** The lookup rule at a cycle position: linear between samples, then linear between the two
        frames. A lane with no weight on its second frame keeps its first frame's value. */
    [[gnu::always_inline]] typename lanes::Of<W>::F at (typename lanes::Of<W>::D cycle) const
    {
        using T = lanes::Of<W>;
        using F = typename T::F;
        using I = typename T::I;
        const auto position = cycle * (double) cycleLength;
        const I whole = lanes::truncated<W> (position);
        const F fr = lanes::toFloat<W> (position - lanes::toDouble<W> (whole));
        const I i = whole & (cycleLength - 1);
        const auto [a, a1] = lanes::gatherPairs<W> (first.data(), i);
        F v = a + (a1 - a) * fr;
        if (secondFrame)
        {
            const auto [b, b1] = lanes::gatherPairs<W> (second.data(), i);
            const F w = b + (b1 - b) * fr;
            v = lanes::select (framed, v + (w - v) * mix, v);
        }
        return v;
    }
};

/** The main oscillator and oscillator B with their unison copies, each copy panned across the
    stereo width, into L and R. */
template <int W>
void oscillators (VoiceLanes<W>& g, Buffer<W>& L, Buffer<W>& R, int count)
{
    using T = lanes::Of<W>;
    using F = typename T::F;
    constexpr float stageThreshold = VoicePatchConstants::stageThreshold;
    Buffer<W> offset;
    if (g.k.fmOn)
        fmOffsets (g, offset, count);

    for (int s = 0; s < count; ++s)
        L[(std::size_t) s] = R[(std::size_t) s] = F {};
    const auto oscBOn = g.levelB > stageThreshold;
    const bool anyB = lanes::anyLane (oscBOn);
    const TableLanes<W> a (g.tableA1, g.tableA2, g.mixA), b (g.tableB1, g.tableB2, g.mixB);
    for (std::size_t j = 0; j < (std::size_t) g.k.unison; ++j)
    {
        // Phases first (a short serial recurrence), then table positions and reads, which are
        // independent from sample to sample.
        PhaseBuffer<W> cycleA, cycleB;
        if (g.k.fmOn)
            offsetPhaseRun<W> (g.phaseA[j], g.incrementA[j], offset, cycleA, count);
        else
        {
            phaseRun<W> (g.phaseA[j], g.incrementA[j], cycleA, count);
        }
        if (anyB)
            phaseRun<W> (g.phaseB[j], g.incrementB[j], cycleB, count);
        else
        {
            auto p = g.phaseB[j];
            for (int s = 0; s < count; ++s)
                advance (p, g.incrementB[j]);
            g.phaseB[j] = p;
        }

        const float gl = g.k.unisonLeft[j], gr = g.k.unisonRight[j];
        const auto mixIn = [&] (auto withB)
        {
            for (int s = 0; s < count; ++s)
            {
                F value = a.at (cycleA[(std::size_t) s]);
                if constexpr (decltype (withB)::value)
                    value = lanes::select (oscBOn, value + g.levelB * b.at (cycleB[(std::size_t) s]), value);
                L[(std::size_t) s] += value * gl;
                R[(std::size_t) s] += value * gr;
            }
        };
        if (anyB)
            mixIn (std::true_type {});
        else
            mixIn (std::false_type {});
    }
    for (int s = 0; s < count; ++s)
    {
        L[(std::size_t) s] *= g.k.unisonGain;
        R[(std::size_t) s] *= g.k.unisonGain;
    }
}

/** The sub oscillator an octave down, sine or triangle, into both channels. */
template <int W>
void subOscillator (VoiceLanes<W>& g, Buffer<W>& L, Buffer<W>& R, int count)
{
    using F = typename lanes::Of<W>::F;
    Buffer<W> turns;
    turnsRun<W> (g.subPhase, g.subIncrement, turns, count);
    const Patch& p = *g.k.patch;
    const bool sine = p.subShape == 0;
    for (int s = 0; s < count; ++s)
    {
        const F t = turns[(std::size_t) s];
        const F v = sine ? sinTurnsOf (t) : lanes::absOf<W> (t - 0.5f) * 4.0f - 1.0f;
        L[(std::size_t) s] += p.subLevel * v;
        R[(std::size_t) s] += p.subLevel * v;
    }
}

/** The noise burst: xorshift white noise through a one-pole low-pass, fading by its decay until it
    is too quiet to matter, when it stops for the rest of the note. */
template <int W>
void noiseBurst (VoiceLanes<W>& g, Buffer<W>& L, Buffer<W>& R, int count)
{
    using T = lanes::Of<W>;
    using F = typename T::F;
    using U = typename T::U;
    constexpr float noiseThreshold = 0.00001f;
    F level = g.noiseLevel;
    if (! lanes::anyLane (level > noiseThreshold))
        return;
    U state = g.noiseState;
    F low = g.noiseLow;
    for (int s = 0; s < count; ++s)
    {
        const auto sounding = level > noiseThreshold;
        if (! lanes::anyLane (sounding))
            break;
        U next = state;
        next = next ^ lanes::shiftLeft<13> (next);
        next = next ^ lanes::shiftRight<7> (next);
        next = next ^ lanes::shiftLeft<17> (next);
        state = lanes::select (lanes::widenMask<W> (sounding), next, state);
        const F white = lanes::toFloat<W> (lanes::lowBits<W> (lanes::shiftRight<40> (state))) * 0x1.0p-23f - 1.0f;
        low = lanes::select (sounding, onePoleStepOf (low, white, g.k.noiseLow), low);
        L[(std::size_t) s] = lanes::select (sounding, L[(std::size_t) s] + 2.0f * level * low, L[(std::size_t) s]);
        R[(std::size_t) s] = lanes::select (sounding, R[(std::size_t) s] + 2.0f * level * low, R[(std::size_t) s]);
        level = lanes::select (sounding, level * g.k.noiseDecay, level);
    }
    g.noiseState = state;
    g.noiseLow = low;
    g.noiseLevel = level;
}

} // namespace kivo::stages::inline HWY_NAMESPACE
