#pragma once

#include "../ShaperMeans.h"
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

/** Runs `shape (before, now)` over both channels of a chunk at twice the rate (render version 3). */
template <int W, typename Rate, typename Shape>
void atTwiceRate (Rate& rate, Buffer<W>& L, Buffer<W>& R, int count, Shape&& shape)
{
    std::array<typename lanes::Of<W>::Stereo, (std::size_t) chunkSize> both;
    for (int s = 0; s < count; ++s)
        both[(std::size_t) s] = lanes::joined<W> (L[(std::size_t) s], R[(std::size_t) s]);
    rate.run (both.data(), count, shape);
    for (int s = 0; s < count; ++s)
    {
        L[(std::size_t) s] = lanes::channel<W, 0> (both[(std::size_t) s]);
        R[(std::size_t) s] = lanes::channel<W, 1> (both[(std::size_t) s]);
    }
}

/** The wave folder at twice the rate, each step the mean of the fold over it. */
template <int W>
void foldTwiceRate (VoiceLanes<W>& g, Buffer<W>& L, Buffer<W>& R, int count)
{
    using S = typename lanes::Of<W>::Stereo;
    constexpr float turnsPerGain = 0.25f;   // a quarter turn (π/2) per unit of gained input
    const S turns = lanes::joined<W> (g.foldGain, g.foldGain) * turnsPerGain;
    atTwiceRate<W> (g.foldRate, L, R, count, [turns] (S before, S now) { return shaperMeans::sineMeanOf (before, now, turns); });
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

/** The pre-filter drive at twice the rate, each step the mean of the soft clipper over it. */
template <int W>
void preDriveTwiceRate (VoiceLanes<W>& g, Buffer<W>& L, Buffer<W>& R, int count)
{
    using S = typename lanes::Of<W>::Stereo;
    const float drive = g.k.drive, normaliser = g.k.driveNormaliser;
    atTwiceRate<W> (g.driveRate, L, R, count, [drive, normaliser] (S before, S now)
                    { return shaperMeans::softClipMeanOf (before * drive, now * drive) / normaliser; });
}

/** The colour stages in their order: fold, ring, crush, drive, each where the patch switches it on. */
template <int W>
void colour (VoiceLanes<W>& g, Buffer<W>& L, Buffer<W>& R, int count)
{
    if (g.k.foldOn && g.k.twiceRate)
        foldTwiceRate (g, L, R, count);
    else if (g.k.foldOn)
        fold (g, L, R, count);
    if (g.k.ringOn)
        ring (g, L, R, count);
    if (g.k.crushOn)
        crush (g, L, R, count);
    if (g.k.driveOn && g.k.twiceRate)
        preDriveTwiceRate (g, L, R, count);
    else if (g.k.driveOn)
        preDrive (g, L, R, count);
}

} // namespace kivo::stages::inline HWY_NAMESPACE
