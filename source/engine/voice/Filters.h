#pragma once

#include "../SoftClip.h"
#include "Oscillators.h"

namespace kivo::stages::inline HWY_NAMESPACE
{

/** One filter state per channel, run as one state twice as wide. */
template <int W>
[[gnu::always_inline]] inline SvfState<typename lanes::Of<W>::Stereo> joinedState (const SvfState<typename lanes::Of<W>::F>& left,
                                                                                const SvfState<typename lanes::Of<W>::F>& right)
{
    return { lanes::joined<W> (left.ic1, right.ic1), lanes::joined<W> (left.ic2, right.ic2) };
}

template <int W>
[[gnu::always_inline]] inline void splitState (const SvfState<typename lanes::Of<W>::Stereo>& both, SvfState<typename lanes::Of<W>::F>& left,
                                               SvfState<typename lanes::Of<W>::F>& right)
{
    left = { lanes::channel<W, 0> (both.ic1), lanes::channel<W, 0> (both.ic2) };
    right = { lanes::channel<W, 1> (both.ic1), lanes::channel<W, 1> (both.ic2) };
}

/** The main state-variable filter in the patch's mode, one filter per channel; both channels step
    as one vector twice as wide. */
template <int W>
void mainFilter (VoiceLanes<W>& g, Buffer<W>& L, Buffer<W>& R, int count)
{
    using Stereo = typename lanes::Of<W>::Stereo;
    const Stereo k = lanes::joined<W> (g.mainK, g.mainK), a1 = lanes::joined<W> (g.mainA1, g.mainA1),
                 a2 = lanes::joined<W> (g.mainA2, g.mainA2), a3 = lanes::joined<W> (g.mainA3, g.mainA3);
    SvfState<Stereo> state = joinedState<W> (g.mainL, g.mainR);
    const auto run = [&] (auto mode)
    {
        for (int s = 0; s < count; ++s)
        {
            const Stereo x = lanes::joined<W> (L[(std::size_t) s], R[(std::size_t) s]);
            const Stereo y = filterOutput (mode.value, x, state.step (x, a1, a2, a3), k);
            L[(std::size_t) s] = lanes::channel<W, 0> (y);
            R[(std::size_t) s] = lanes::channel<W, 1> (y);
        }
    };
    switch (static_cast<FilterMode> (g.k.patch->filterType))
    {
        case FilterMode::lowPass:  run (std::integral_constant<FilterMode, FilterMode::lowPass> {}); break;
        case FilterMode::bandPass: run (std::integral_constant<FilterMode, FilterMode::bandPass> {}); break;
        default:                   run (std::integral_constant<FilterMode, FilterMode::highPass> {}); break;
    }
    splitState<W> (state, g.mainL, g.mainR);
}

/** The vowel: two band-passes at the current vowel's formants per channel, the second weighted
    lower, mixed in by the patch's amount; both channels step as one vector twice as wide. */
template <int W>
void vowel (VoiceLanes<W>& g, Buffer<W>& L, Buffer<W>& R, int count)
{
    using Stereo = typename lanes::Of<W>::Stereo;
    constexpr float formant2Weight = 0.7f;
    constexpr float formantGain = 1.6f;
    const auto both = [] (typename lanes::Of<W>::F x) { return lanes::joined<W> (x, x); };
    const Stereo k1 = both (g.formant1K), b1 = both (g.formant1A1), b2 = both (g.formant1A2), b3 = both (g.formant1A3);
    const Stereo k2 = both (g.formant2K), c1 = both (g.formant2A1), c2 = both (g.formant2A2), c3 = both (g.formant2A3);
    SvfState<Stereo> first = joinedState<W> (g.formant1L, g.formant1R), second = joinedState<W> (g.formant2L, g.formant2R);
    const float mix = g.k.patch->vowelMix;
    for (int s = 0; s < count; ++s)
    {
        const Stereo x = lanes::joined<W> (L[(std::size_t) s], R[(std::size_t) s]);
        const Stereo y = (k1 * first.step (x, b1, b2, b3).band * 1.0f + k2 * second.step (x, c1, c2, c3).band * formant2Weight)
                         * formantGain;
        const Stereo out = x + mix * (y - x);
        L[(std::size_t) s] = lanes::channel<W, 0> (out);
        R[(std::size_t) s] = lanes::channel<W, 1> (out);
    }
    splitState<W> (first, g.formant1L, g.formant1R);
    splitState<W> (second, g.formant2L, g.formant2R);
}

/** The comb: a delay line one period of a ratio of the note long, read between samples, its
    feedback damped by a one-pole and soft-clipped on the way in. Only active lanes write their
    lines: a lane whose voice has moved on must not touch the line its next note owns. */
template <int W>
void comb (VoiceLanes<W>& g, Buffer<W>& L, Buffer<W>& R, int count)
{
    using T = lanes::Of<W>;
    using F = typename T::F;
    using I = typename T::I;
    constexpr int mask = Voice::combLength - 1;
    static constexpr OnePoleGains damping = OnePoleGains::fromShare (0.55f);
    const Patch& p = *g.k.patch;
    F dampL = g.combDampL, dampR = g.combDampR;
    I write = g.combWrite;
    const F delay = g.combDelay;
    for (int s = 0; s < count; ++s)
    {
        F r = lanes::toFloat<W> (write) - delay;
        r = lanes::select (r < 0.0f, r + (float) Voice::combLength, r);
        const I j = lanes::truncated<W> (r);
        const I j2 = (j + 1) & mask;
        const F f = r - lanes::toFloat<W> (j);
        F tapL, tapR;
        if (! lanes::anyLane (j == mask)) [[likely]]
        {
            // No lane reads across the end of its line: both neighbours in one load.
            const auto [l0, l1] = lanes::gatherPairs<W> (g.combL.data(), j);
            const auto [r0, r1] = lanes::gatherPairs<W> (g.combR.data(), j);
            tapL = l0 + f * (l1 - l0);
            tapR = r0 + f * (r1 - r0);
        }
        else
        {
            for (int l = 0; l < W; ++l)
            {
                const float* bl = g.combL[(std::size_t) l];
                const float* br = g.combR[(std::size_t) l];
                tapL.set (l, bl[j[l]] + f[l] * (bl[j2[l]] - bl[j[l]]));
                tapR.set (l, br[j[l]] + f[l] * (br[j2[l]] - br[j[l]]));
            }
        }
        dampL = onePoleStepOf (dampL, tapL, damping);
        dampR = onePoleStepOf (dampR, tapR, damping);
        const F xl = L[(std::size_t) s], xr = R[(std::size_t) s];
        const auto in = softClipOf (lanes::joined<W> (xl + p.combFb * dampL, xr + p.combFb * dampR));
        const F inL = lanes::channel<W, 0> (in);
        const F inR = lanes::channel<W, 1> (in);
        for (int l = 0; l < g.used; ++l)
            if (g.active[(std::size_t) l])
            {
                g.combL[(std::size_t) l][write[l]] = inL[l];
                g.combR[(std::size_t) l][write[l]] = inR[l];
            }
        L[(std::size_t) s] = xl + p.combMix * (tapL - xl);
        R[(std::size_t) s] = xr + p.combMix * (tapR - xr);
        write = (write + 1) & mask;
    }
    g.combDampL = dampL;
    g.combDampR = dampR;
    g.combWrite = write;
}

/** The filter stages in their order: main filter, vowel, comb. */
template <int W>
void filters (VoiceLanes<W>& g, Buffer<W>& L, Buffer<W>& R, int count)
{
    mainFilter (g, L, R, count);
    if (g.k.vowelOn)
        vowel (g, L, R, count);
    if (g.k.combOn)
        comb (g, L, R, count);
}

} // namespace kivo::stages::inline HWY_NAMESPACE
