#pragma once

#include "../OnePole.h"
#include "../Voice.h"

#include <array>

namespace kivo
{

/** What a group of voices shares: they play one runtime, so every switch and every constant that
    follows from the patch and the sample rate is the same for all of them. */
struct VoicePatchConstants
{
    static constexpr float stageThreshold = 0.001f;

    const Patch* patch = nullptr;
    int unison = 1;
    float unisonGain = 1.0f;
    std::array<float, Voice::maxUnison> unisonLeft {}, unisonRight {};
    float drive = 1.0f, driveNormaliser = 1.0f;
    float crushLimit = 1.0f;
    /** How far the crusher's hold counter moves per sample: 1 in render version 1 (the hold is a count
        of samples), the reference rate over the sample rate from version 2 (the hold is a time). */
    float crushStep = 1.0f;
    /** From render version 3 the wave folder and the pre-filter drive shape at twice the rate. */
    bool twiceRate = false;
    OnePoleGains noiseLow, fmDepth;
    float noiseDecay = 0.0f;
    bool fmOn = false, subOn = false, foldOn = false, ringOn = false, crushOn = false, driveOn = false, vowelOn = false,
         combOn = false;

    static VoicePatchConstants of (const Voice& v);
    /** Whether two voices have the same constants and can share lanes. */
    static bool shared (const Voice& a, const Voice& b);
};

} // namespace kivo
