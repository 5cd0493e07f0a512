#pragma once

#include "Amplifier.h"
#include "Colour.h"
#include "Filters.h"
#include "Oscillators.h"

namespace kivo::inline HWY_NAMESPACE
{

/** Renders n samples of up to W voices of one runtime, one voice per lane, adding them into the mix
    in their order. The voices have passed `beginRender`.

    Each voice keeps its own chunks between control updates, as it would alone; the lanes run the
    stages together over the stretches where no lane's chunk ends, and at each end the lanes that
    reached it plan their next chunk (control update, envelopes, fade). A lane whose steal or
    hand-over fade ends gives its state back to its voice and stops for the rest of the call. */
template <int W>
void renderVoiceLanes (Voice* const* group, int used, float* left, float* right, int n)
{
    using namespace stages;
    VoiceLanes<W> g;
    g.load (group, used);
    ChunkPlans<W> plans;
    const auto plan = [&] (int l, int at)
    {
        const auto lane = (std::size_t) l;
        g.storeForControl (l);
        const Voice::Chunk c = g.voices[lane]->planChunk (n - at, plans.gain[lane].data());
        g.loadControl (l);
        plans.begin[lane] = at;
        plans.end[lane] = at + c.count;
        plans.fadeEnds[lane] = c.fadeEnds;
        plans.steady[lane] = c.steady;
        plans.steadyGain.set (l, c.steadyGain);
    };
    for (int l = 0; l < used; ++l)
        plan (l, 0);

    Buffer<W> L, R;
    for (int at = 0; at < n;)
    {
        int end = n + 1;
        for (int l = 0; l < used; ++l)
            if (g.active[(std::size_t) l])
                end = std::min (end, plans.end[(std::size_t) l]);
        if (end > n)
            break;      // every lane's fade has ended
        const int count = end - at;

        oscillators (g, L, R, count);
        if (g.k.subOn)
            subOscillator (g, L, R, count);
        noiseBurst (g, L, R, count);
        colour (g, L, R, count);
        filters (g, L, R, count);
        amplify (g, plans, L, R, at, count, left, right);

        at = end;
        for (int l = 0; l < used; ++l)
        {
            const auto lane = (std::size_t) l;
            if (! g.active[lane] || plans.end[lane] != end)
                continue;
            if (plans.fadeEnds[lane])
            {
                g.store (l);
                g.active[lane] = false;
                g.voices[lane]->finishFade();
            }
            else if (at < n)
            {
                plan (l, at);
            }
        }
    }
    for (int l = 0; l < used; ++l)
        if (g.active[(std::size_t) l])
        {
            g.store (l);
            g.voices[(std::size_t) l]->endRender();
        }
}

} // namespace kivo::inline HWY_NAMESPACE
