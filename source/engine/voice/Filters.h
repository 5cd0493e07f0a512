#pragma once

#include "../SoftClip.h"
#include "Oscillators.h"

namespace kivo::stages
{

/** The main state-variable filter in the patch's mode, one filter per channel. */
template <int W>
void mainFilter (VoiceLanes<W>& g, Buffer<W>& L, Buffer<W>& R, int count)
{
    using F = typename lanes::Of<W>::F;
    const F k = g.mainK, a1 = g.mainA1, a2 = g.mainA2, a3 = g.mainA3;
    SvfState<F> left = g.mainL, right = g.mainR;
    const auto run = [&] (auto mode)
    {
        for (int s = 0; s < count; ++s)
        {
            const F xl = L[(std::size_t) s], xr = R[(std::size_t) s];
            L[(std::size_t) s] = filterOutput (mode.value, xl, left.step (xl, a1, a2, a3), k);
            R[(std::size_t) s] = filterOutput (mode.value, xr, right.step (xr, a1, a2, a3), k);
        }
    };
    switch (static_cast<FilterMode> (g.k.patch->filterType))
    {
        case FilterMode::lowPass:  run (std::integral_constant<FilterMode, FilterMode::lowPass> {}); break;
        case FilterMode::bandPass: run (std::integral_constant<FilterMode, FilterMode::bandPass> {}); break;
        default:                   run (std::integral_constant<FilterMode, FilterMode::highPass> {}); break;
    }
    g.mainL = left;
    g.mainR = right;
}

/** The vowel: two band-passes at the current vowel's formants per channel, the second weighted
    lower, mixed in by the patch's amount. */
template <int W>
void vowel (VoiceLanes<W>& g, Buffer<W>& L, Buffer<W>& R, int count)
{
    using F = typename lanes::Of<W>::F;
    constexpr float formant2Weight = 0.7f;
    constexpr float formantGain = 1.6f;
    const F k1 = g.formant1K, b1 = g.formant1A1, b2 = g.formant1A2, b3 = g.formant1A3;
    const F k2 = g.formant2K, c1 = g.formant2A1, c2 = g.formant2A2, c3 = g.formant2A3;
    SvfState<F> firstL = g.formant1L, secondL = g.formant2L, firstR = g.formant1R, secondR = g.formant2R;
    const float mix = g.k.patch->vowelMix;
    for (int s = 0; s < count; ++s)
    {
        const F xl = L[(std::size_t) s], xr = R[(std::size_t) s];
        const F yl = (k1 * firstL.step (xl, b1, b2, b3).band * 1.0f + k2 * secondL.step (xl, c1, c2, c3).band * formant2Weight)
                     * formantGain;
        const F yr = (k1 * firstR.step (xr, b1, b2, b3).band * 1.0f + k2 * secondR.step (xr, c1, c2, c3).band * formant2Weight)
                     * formantGain;
        L[(std::size_t) s] = xl + mix * (yl - xl);
        R[(std::size_t) s] = xr + mix * (yr - xr);
    }
    g.formant1L = firstL;
    g.formant2L = secondL;
    g.formant1R = firstR;
    g.formant2R = secondR;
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
        F r = __builtin_convertvector (write, F) - delay;
        r = r < 0.0f ? r + (float) Voice::combLength : r;
        const I j = __builtin_convertvector (r, I);
        const I j2 = (j + 1) & mask;
        const F f = r - __builtin_convertvector (j, F);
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
                tapL[l] = bl[j[l]] + f[l] * (bl[j2[l]] - bl[j[l]]);
                tapR[l] = br[j[l]] + f[l] * (br[j2[l]] - br[j[l]]);
            }
        }
        dampL = onePoleStepOf (dampL, tapL, damping);
        dampR = onePoleStepOf (dampR, tapR, damping);
        const F xl = L[(std::size_t) s], xr = R[(std::size_t) s];
        const F inL = softClipOf (xl + p.combFb * dampL);
        const F inR = softClipOf (xr + p.combFb * dampR);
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

} // namespace kivo::stages
