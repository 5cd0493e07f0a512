#pragma once

#include "Oscillators.h"

namespace kivo::stages::inline HWY_NAMESPACE
{

/** Where each lane stands in its current chunk: the samples `planChunk` gave it, their amplitudes
    and whether a fade ends with the chunk (its last sample is then computed but not heard). */
template <int W>
struct ChunkPlans
{
    std::array<std::array<float, (std::size_t) chunkSize>, (std::size_t) W> gain;
    std::array<int, (std::size_t) W> begin {}, end {};
    std::array<bool, (std::size_t) W> fadeEnds {};
    /** Lanes whose amplitude holds through the chunk (envelopes in sustain, no fade): `gain` is then
        unwritten and `steadyGain` holds the amplitude. */
    std::array<bool, (std::size_t) W> steady {};
    typename lanes::Of<W>::F steadyGain {};
};

/** The amplifier: each active lane's samples from `from` to `from + count` of the call, panned and
    scaled by its envelope, added into the mix. Voices are added one after another in their order,
    so every output sample is the same sum as when voices render one by one. */
template <int W>
void amplify (const VoiceLanes<W>& g, const ChunkPlans<W>& plans, const Buffer<W>& L, const Buffer<W>& R, int from,
              int count, float* left, float* right)
{
    using F = typename lanes::Of<W>::F;
    const F panL = 1.0f - g.pan, panR = 1.0f + g.pan;

    // Every lane in use sounds through the whole stretch, the common case: the amplitudes side by
    // side, then each sample's lanes added in order.
    bool whole = true;
    for (int l = 0; l < g.used; ++l)
    {
        const auto lane = (std::size_t) l;
        whole = whole && g.active[lane] && ! (plans.fadeEnds[lane] && plans.end[lane] == from + count);
    }
    bool steady = true;
    for (int l = 0; l < g.used; ++l)
        steady = steady && plans.steady[(std::size_t) l];
    if (whole)
    {
        Buffer<W> amplitude;
        if (! steady)
            for (int l = 0; l < W; ++l)
            {
                const auto lane = (std::size_t) (l < g.used ? l : 0);
                const float* gain = plans.gain[lane].data() + (from - plans.begin[lane]);
                for (int s = 0; s < count; ++s)
                    amplitude[(std::size_t) s].set (l, plans.steady[lane] ? plans.steadyGain[l] : gain[s]);
            }
        for (int s = 0; s < count; ++s)
        {
            const F a = steady ? plans.steadyGain : amplitude[(std::size_t) s];
            const F wetL = panL * L[(std::size_t) s] * a;
            const F wetR = panR * R[(std::size_t) s] * a;
            float outL = left[from + s], outR = right[from + s];
            for (int l = 0; l < g.used; ++l)
            {
                outL += wetL[l];
                outR += wetR[l];
            }
            left[from + s] = outL;
            right[from + s] = outR;
        }
        return;
    }

    for (int s = 0; s < count; ++s)
    {
        const int at = from + s;
        const F wetL = panL * L[(std::size_t) s];
        const F wetR = panR * R[(std::size_t) s];
        float outL = left[at], outR = right[at];
        for (int l = 0; l < g.used; ++l)
        {
            const auto lane = (std::size_t) l;
            if (! g.active[lane] || (plans.fadeEnds[lane] && at == plans.end[lane] - 1))
                continue;
            const float amplitude = plans.steady[lane] ? plans.steadyGain[l] : plans.gain[lane][(std::size_t) (at - plans.begin[lane])];
            outL += wetL[l] * amplitude;
            outR += wetR[l] * amplitude;
        }
        left[at] = outL;
        right[at] = outR;
    }
}

} // namespace kivo::stages::inline HWY_NAMESPACE
