#pragma once

#include "LaneVectors.h"
#include "../StateVariableFilter.h"
#include "../Voice.h"
#include "VoicePatchConstants.h"

#include <array>

namespace kivo
{

/** Up to W voices of one runtime side by side, one voice per lane: the state their stages carry from
    sample to sample and the constants of their current chunks. Lanes beyond `used` repeat lane 0 so
    that they compute harmless numbers; they are never written back, mixed or stored into a buffer.
    `Lanes`, the lane types of the instruction set being compiled, keeps the copies of the lane files
    apart (two of them have the same width). */
template <int W, typename Lanes = lanes::Of<W>>
struct VoiceLanes
{
    using T = Lanes;
    using F = typename T::F;
    using D = typename T::D;
    using I = typename T::I;
    using U = typename T::U;
    using S = typename T::Stereo;

    std::array<Voice*, W> voices {};
    int used = 0;
    /** Lanes still rendering in this call; a lane whose fade ended has handed its voice back. */
    std::array<bool, W> active {};
    VoicePatchConstants k;

    // Per note
    F fmVelocity, foldGain;

    // Per chunk, set by each voice's control update
    std::array<D, Voice::maxUnison> incrementA, incrementB;
    D subIncrement, fmIncrement, ringIncrement;
    std::array<const float*, W> tableA1, tableA2, tableB1, tableB2;
    F mixA, mixB, levelB;
    F mainK, mainA1, mainA2, mainA3;
    F formant1K, formant1A1, formant1A2, formant1A3;
    F formant2K, formant2A1, formant2A2, formant2A3;
    F combDelay, pan;

    // Carried from sample to sample
    std::array<D, Voice::maxUnison> phaseA, phaseB;
    D subPhase, fmPhase, ringPhase;
    F fmEnvelope;
    U noiseState;
    F noiseLevel, noiseLow;
    F crushL, crushR, crushCounter;
    SvfState<F> mainL, mainR, formant1L, formant2L, formant1R, formant2R;
    std::array<float*, W> combL, combR;
    I combWrite;
    F combDampL, combDampR;
    /** Loaded only where the patch's render version shapes at twice the rate and the stage is on. */
    TwiceRate<S, Voice::controlInterval> foldRate, driveRate;

    /** Takes the voices' state into the lanes. */
    void load (Voice* const* group, int count)
    {
        used = count;
        for (int l = 0; l < W; ++l)
        {
            voices[(std::size_t) l] = l < count ? group[l] : group[0];
            active[(std::size_t) l] = l < count;
        }
        k = VoicePatchConstants::of (*group[0]);
        for (int l = 0; l < W; ++l)
        {
            loadNote (l);
            loadControl (l);
        }
    }

    /** The voice's note constants and carried state into lane l. */
    void loadNote (int l)
    {
        Voice& v = *voices[(std::size_t) l];
        const Patch& p = *k.patch;
        fmVelocity.set (l, v.velocity * 0.5f + 0.5f);
        foldGain.set (l, (v.velocity * 0.4f + 0.6f) * p.foldAmt * 4.0f + 1.0f);
        for (std::size_t j = 0; j < (std::size_t) Voice::maxUnison; ++j)
        {
            phaseA[j].set (l, v.phaseA[j]);
            phaseB[j].set (l, v.phaseB[j]);
        }
        subPhase.set (l, v.subPhase);
        fmPhase.set (l, v.fmPhase);
        ringPhase.set (l, v.ringPhase);
        fmEnvelope.set (l, v.fmEnvelope);
        noiseState.set (l, v.noiseState);
        noiseLevel.set (l, v.noiseLevel);
        noiseLow.set (l, v.noiseLow);
        crushL.set (l, v.crushL);
        crushR.set (l, v.crushR);
        crushCounter.set (l, v.crushCounter);
        loadFilter (mainL, v.mainStates, 0, l);
        loadFilter (mainR, v.mainStates, 1, l);
        loadFilter (formant1L, v.formants, 0, l);
        loadFilter (formant2L, v.formants, 1, l);
        loadFilter (formant1R, v.formants, 2, l);
        loadFilter (formant2R, v.formants, 3, l);
        combL[(std::size_t) l] = v.combL.data();
        combR[(std::size_t) l] = v.combR.data();
        combWrite.set (l, v.combWrite);
        combDampL.set (l, v.combDampL);
        combDampR.set (l, v.combDampR);
        if (k.twiceRate && k.foldOn)
            loadTwiceRate (foldRate, v.foldHistory, l);
        if (k.twiceRate && k.driveOn)
            loadTwiceRate (driveRate, v.driveHistory, l);
    }

    /** What the voice's last control update set, into lane l. */
    void loadControl (int l)
    {
        const Voice& v = *voices[(std::size_t) l];
        for (std::size_t j = 0; j < (std::size_t) Voice::maxUnison; ++j)
        {
            incrementA[j].set (l, v.incrementA[j]);
            incrementB[j].set (l, v.incrementB[j]);
        }
        subIncrement.set (l, v.subIncrement);
        fmIncrement.set (l, v.fmIncrement);
        ringIncrement.set (l, v.ringIncrement);
        const auto lane = (std::size_t) l;
        tableA1[lane] = v.readerA.first;
        tableA2[lane] = v.readerA.second;
        tableB1[lane] = v.readerB.first;
        tableB2[lane] = v.readerB.second;
        mixA.set (l, v.readerA.mix);
        mixB.set (l, v.readerB.mix);
        levelB.set (l, v.levelB);
        loadCoefficients (mainK, mainA1, mainA2, mainA3, v.mainFilter, l);
        loadCoefficients (formant1K, formant1A1, formant1A2, formant1A3, v.formant1, l);
        loadCoefficients (formant2K, formant2A1, formant2A2, formant2A3, v.formant2, l);
        combDelay.set (l, v.combDelay);
        pan.set (l, v.pan);
    }

    /** Lane l's carried state back into its voice. */
    void store (int l)
    {
        Voice& v = *voices[(std::size_t) l];
        for (std::size_t j = 0; j < (std::size_t) Voice::maxUnison; ++j)
        {
            v.phaseA[j] = phaseA[j][l];
            v.phaseB[j] = phaseB[j][l];
        }
        v.subPhase = subPhase[l];
        v.fmPhase = fmPhase[l];
        v.ringPhase = ringPhase[l];
        v.fmEnvelope = fmEnvelope[l];
        v.noiseState = noiseState[l];
        v.noiseLevel = noiseLevel[l];
        v.noiseLow = noiseLow[l];
        v.crushL = crushL[l];
        v.crushR = crushR[l];
        v.crushCounter = crushCounter[l];
        storeFilter (mainL, v.mainStates, 0, l);
        storeFilter (mainR, v.mainStates, 1, l);
        storeFilter (formant1L, v.formants, 0, l);
        storeFilter (formant2L, v.formants, 1, l);
        storeFilter (formant1R, v.formants, 2, l);
        storeFilter (formant2R, v.formants, 3, l);
        v.combWrite = combWrite[l];
        v.combDampL = combDampL[l];
        v.combDampR = combDampR[l];
        if (k.twiceRate && k.foldOn)
            storeTwiceRate (foldRate, v.foldHistory, l);
        if (k.twiceRate && k.driveOn)
            storeTwiceRate (driveRate, v.driveHistory, l);
    }

    /** The FM depth is the one carried value the control update reads. */
    void storeForControl (int l) { voices[(std::size_t) l]->fmEnvelope = fmEnvelope[l]; }

private:
    static void loadCoefficients (F& k, F& a1, F& a2, F& a3, const SvfCoefficients& c, int l)
    {
        k.set (l, c.k);
        a1.set (l, c.a1);
        a2.set (l, c.a2);
        a3.set (l, c.a3);
    }

    static void loadFilter (SvfState<F>& to, const SvfBank& from, int channel, int l)
    {
        to.ic1.set (l, from.ic1[channel]);
        to.ic2.set (l, from.ic2[channel]);
    }

    /** Left in lane l, right in lane W + l: the joined layout the shapers run on. */
    static void loadTwiceRate (TwiceRate<S, Voice::controlInterval>& to, const std::array<TwiceRateHistory, 2>& from, int l)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& h = from[(std::size_t) channel];
            const int lane = channel * W + l;
            for (std::size_t j = 0; j < h.input.size(); ++j)
                to.in[j].set (lane, h.input[j]);
            for (std::size_t j = 0; j < h.output.size(); ++j)
                to.out[j].set (lane, h.output[j]);
            to.previous.set (lane, h.previous);
        }
    }

    static void storeTwiceRate (const TwiceRate<S, Voice::controlInterval>& from, std::array<TwiceRateHistory, 2>& to, int l)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            auto& h = to[(std::size_t) channel];
            const int lane = channel * W + l;
            for (std::size_t j = 0; j < h.input.size(); ++j)
                h.input[j] = from.in[j][lane];
            for (std::size_t j = 0; j < h.output.size(); ++j)
                h.output[j] = from.out[j][lane];
            h.previous = from.previous[lane];
        }
    }

    static void storeFilter (const SvfState<F>& from, SvfBank& to, int channel, int l)
    {
        to.ic1[channel] = from.ic1[l];
        to.ic2[channel] = from.ic2[l];
    }
};

} // namespace kivo
