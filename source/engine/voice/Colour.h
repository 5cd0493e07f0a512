#pragma once

#include "../SoftClip.h"
#include "Oscillators.h"

namespace kivo::stages::inline HWY_NAMESPACE
{

/** The wave folder: sin (x × gain × π/2), the angle in turns; the gain grows with velocity. Both
    channels go through one vector twice as wide, as in the drive. */
template <int W>
void fold (const VoiceLanes<W>& g, Buffer<W>& L, Buffer<W>& R, int count)
{
    constexpr float halfPi = 1.5707963f;
    constexpr float inverseTwoPi = 1.0f / 6.2831853f;
    const auto gain = lanes::joined<W> (g.foldGain, g.foldGain);
    for (int s = 0; s < count; ++s)
    {
        const auto both = sinTurnsOf (lanes::joined<W> (L[(std::size_t) s], R[(std::size_t) s]) * gain * halfPi * inverseTwoPi);
        L[(std::size_t) s] = lanes::channel<W, 0> (both);
        R[(std::size_t) s] = lanes::channel<W, 1> (both);
    }
}

/** The ring modulator: a sine at a ratio of the note, mixed in by the patch's amount. */
template <int W>
void ring (VoiceLanes<W>& g, Buffer<W>& L, Buffer<W>& R, int count)
{
    using F = typename lanes::Of<W>::F;
    Buffer<W> turns;
    turnsRun<W> (g.ringPhase, g.ringIncrement, turns, count);
    const float mix = g.k.patch->ringMix;
    for (int s = 0; s < count; ++s)
    {
        const F m = (1.0f - mix) + mix * sinTurnsOf (turns[(std::size_t) s]);
        L[(std::size_t) s] *= m;
        R[(std::size_t) s] *= m;
    }
}

/** The sample-rate crusher: holds a sample while its counter, moved on by `crushStep` each sample,
    stays below `crushLimit`, counted per voice. */
template <int W>
void crush (VoiceLanes<W>& g, Buffer<W>& L, Buffer<W>& R, int count)
{
    using F = typename lanes::Of<W>::F;
    F counter = g.crushCounter, heldL = g.crushL, heldR = g.crushR;
    const float limit = g.k.crushLimit, step = g.k.crushStep;
    for (int s = 0; s < count; ++s)
    {
        counter += step;
        const auto holding = counter < limit;
        const F xl = L[(std::size_t) s], xr = R[(std::size_t) s];
        L[(std::size_t) s] = lanes::select (holding, heldL, xl);
        R[(std::size_t) s] = lanes::select (holding, heldR, xr);
        heldL = lanes::select (holding, heldL, xl);
        heldR = lanes::select (holding, heldR, xr);
        counter = lanes::select (holding, counter, F {});
    }
    g.crushCounter = counter;
    g.crushL = heldL;
    g.crushR = heldR;
}

/** The pre-filter drive: soft clipping of the gained signal, scaled back so that full scale stays. */
template <int W>
void preDrive (const VoiceLanes<W>& g, Buffer<W>& L, Buffer<W>& R, int count)
{
    const float drive = g.k.drive, normaliser = g.k.driveNormaliser;
    for (int s = 0; s < count; ++s)
    {
        const auto both = softClipOf (lanes::joined<W> (L[(std::size_t) s], R[(std::size_t) s]) * drive) / normaliser;
        L[(std::size_t) s] = lanes::channel<W, 0> (both);
        R[(std::size_t) s] = lanes::channel<W, 1> (both);
    }
}

/** The colour stages in their order: fold, ring, crush, drive, each where the patch switches it on. */
template <int W>
void colour (VoiceLanes<W>& g, Buffer<W>& L, Buffer<W>& R, int count)
{
    if (g.k.foldOn)
        fold (g, L, R, count);
    if (g.k.ringOn)
        ring (g, L, R, count);
    if (g.k.crushOn)
        crush (g, L, R, count);
    if (g.k.driveOn)
        preDrive (g, L, R, count);
}

} // namespace kivo::stages::inline HWY_NAMESPACE
