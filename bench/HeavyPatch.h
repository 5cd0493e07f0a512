#pragma once

#include "engine/Patch.h"

namespace kivo::bench
{

/** The heavy patch the benchmarks time (the engine's `heavySixteenVoices`, and the LV2 beside its
    peers): unison 5 with oscillator B, FM, sub and noise, every colour stage (fold, ring, crush,
    pre-drive, vowel, comb, drive) and every master effect (chorus, delay, tape, reverb). One
    definition, so that the figures of both programs are of one sound. */
inline Patch heavyPatch()
{
    Patch p;
    p.wa.tA = 0;
    p.wa.tB = 2;
    p.wa.mix = 0.5f;
    p.wa.a1 = { 0.9f, 0.1f, 0.8f, 0.3f };
    p.wb.tA = 3;
    p.wb.a1 = { 0.2f, 0.7f, 0.4f, 0.6f };
    p.wtPosA = 0.4f;
    p.wtPosB = 0.6f;
    p.oscBLevel = 0.6f;
    p.oscBSemi = 7.0f;
    p.unison = 5;
    p.unisonDetune = 25.0f;
    p.unisonWidth = 0.8f;
    p.subLevel = 0.3f;
    p.noiseLevel = 0.2f;
    p.noiseDecay = 2.0f;
    p.fmAmt = 1.5f;
    p.fmDecay = 4.0f;
    p.foldAmt = 0.4f;
    p.ringMix = 0.3f;
    p.crushAmt = 0.2f;
    p.preDrive = 0.5f;
    p.vowelMix = 0.5f;
    p.combMix = 0.4f;
    p.combFb = 0.6f;
    p.reso = 0.6f;
    p.filterEnvAmt = 3.0f;
    p.aS = 1.0f;
    p.aD = 1.0f;
    p.numMods = 2;
    p.mod[0] = { 1, 0, 0.3f };
    p.mod[1] = { 0, 2, 1.0f };
    p.driveMix = 0.5f;
    p.driveAmt = 0.5f;
    p.chorusMix = 0.5f;
    p.delayMix = 0.4f;
    p.tapeDrive = 0.5f;
    p.revMix = 0.4f;
    return p;
}

} // namespace kivo::bench
