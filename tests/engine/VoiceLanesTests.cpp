// The synth's golden fingerprints. The sound search accepts or rejects candidates by measuring rendered
// notes, and saved projects regenerate their sounds from seeds through that search: a change to any bit
// of the engine's output can change which sound a user gets back. These fingerprints make such a change
// visible; update them only on purpose.
//
// The voices render side by side in vector lanes, compiled once per instruction set and chosen at
// run time. Sounds are regenerated from seeds on other machines, so every compiled width must give
// the bits that voices rendered one by one gave: the fingerprints below were taken from that
// one-voice-at-a-time engine.

#include "engine/Synth.h"
#include "engine/voice/LaneTargets.h"

#include "support/Fingerprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
/** Every stage of the voice on, all three filter modes, notes, steals and releases in blocks that
    are no multiple of the control interval: a long performance of a heavy patch. */
std::uint64_t heavyPerformanceFingerprint (int render = 1, float sampleRate = 48000.0f)
{
    kivo::Patch p;
    p.render = render;
    p.wa.tA = 0;
    p.wa.tB = 2;
    p.wa.mix = 0.5f;
    p.wa.a1 = { 0.9f, 0.1f, 0.8f, 0.3f };
    p.wtPosA = 0.4f;
    p.oscBLevel = 0.6f;
    p.unison = 5;
    p.unisonDetune = 25.0f;
    p.unisonWidth = 0.8f;
    p.subLevel = 0.3f;
    p.noiseLevel = 0.2f;
    p.fmAmt = 1.5f;
    p.foldAmt = 0.4f;
    p.ringMix = 0.3f;
    p.crushAmt = 0.2f;
    p.preDrive = 0.5f;
    p.vowelMix = 0.5f;
    p.combMix = 0.4f;
    p.combFb = 0.6f;
    p.reso = 0.6f;
    p.filterEnvAmt = 3.0f;
    p.aS = 0.7f;
    p.numMods = 2;
    p.mod[0] = { 1, 0, 0.3f };
    p.mod[1] = { 0, 2, 1.0f };
    p.driveMix = 0.5f;
    p.chorusMix = 0.5f;
    p.delayMix = 0.4f;
    p.tapeDrive = 0.5f;
    p.revMix = 0.4f;
    p.lfoRate = 5.0f;
    p.glide = 0.05f;
    p.pitchEnvAmt = 5.0f;

    kivo::test::Fingerprint audio;
    for (int type = 0; type < 3; ++type)
    {
        p.filterType = type;
        kivo::Synth synth;
        synth.prepare (sampleRate);
        synth.setRuntime (kivo::buildRuntime (p));
        std::vector<float> left (300), right (300);
        for (int b = 0; b < 200; ++b)
        {
            if (b % 10 == 0)
                synth.noteOn (40 + (b * 7) % 30, 0.3f + 0.003f * (float) b);
            if (b % 13 == 0)
                synth.noteOff (40 + (b * 5) % 30);
            const int n = 100 + b % 200;
            synth.process (left.data(), right.data(), n);
            audio.add (left, right, n);
        }
    }
    return audio.hash;
}

/** A crowded performance over three sounds: more notes than voices (steals), new sounds handed over
    while notes sound and again before the old ones have faded (voices of up to three runtimes at
    once, each with other stages on), glides, releases and blocks of every length, most of them no
    multiple of the control interval, so that the voices' chunks fall out of step with each other. */
std::uint64_t crowdedPerformanceFingerprint()
{
    kivo::Patch a;
    a.wa.tA = 0;
    a.wa.tB = 2;
    a.wa.mix = 0.5f;
    a.wa.a1 = { 0.9f, 0.1f, 0.8f, 0.3f };
    a.wtPosA = 0.4f;
    a.oscBLevel = 0.3f;    // with the LFO on it, oscillator B falls silent and returns voice by voice
    a.unison = 5;
    a.unisonDetune = 25.0f;
    a.unisonWidth = 0.8f;
    a.subLevel = 0.3f;
    a.noiseLevel = 0.2f;
    a.noiseDecay = 0.05f;
    a.fmAmt = 1.5f;
    a.foldAmt = 0.4f;
    a.ringMix = 0.3f;
    a.crushAmt = 0.2f;
    a.preDrive = 0.5f;
    a.vowelMix = 0.5f;
    a.combMix = 0.4f;
    a.combFb = 0.6f;
    a.reso = 0.6f;
    a.filterEnvAmt = 3.0f;
    a.aS = 0.7f;
    a.aR = 0.05f;
    a.numMods = 3;
    a.mod[0] = { 1, 0, 0.3f };
    a.mod[1] = { 0, 2, 1.0f };
    a.mod[2] = { 1, 6, 0.5f };
    a.lfoRate = 5.0f;
    a.glide = 0.05f;
    a.pitchEnvAmt = 5.0f;
    a.delayMix = 0.3f;

    kivo::Patch b;
    b.wa.tA = 1;
    b.wb.tA = 3;
    b.unison = 3;
    b.unisonDetune = 12.0f;
    b.oscBLevel = 0.2f;
    b.subLevel = 0.5f;
    b.subShape = 1;
    b.noiseLevel = 0.5f;
    b.noiseColor = 0.8f;
    b.filterType = 1;
    b.cutoff = 2500.0f;
    b.aA = 0.002f;
    b.aS = 0.5f;
    b.aR = 0.2f;
    b.revMix = 0.3f;

    kivo::Patch c = a;
    c.filterType = 2;
    c.unison = 2;
    c.combMix = 0.0f;
    c.fmAmt = 0.0f;
    c.ringMix = 0.0f;

    const auto runtimeA = kivo::buildRuntime (a);
    const auto runtimeB = kivo::buildRuntime (b);
    const auto runtimeC = kivo::buildRuntime (c);
    const std::shared_ptr<const kivo::PatchRuntime> sounds[] { runtimeA, runtimeB, runtimeC };

    kivo::test::Fingerprint audio;
    kivo::Synth synth;
    synth.prepare (44100.0f);
    synth.setRuntime (runtimeA);
    std::vector<float> left (700), right (700);
    for (int block = 0; block < 260; ++block)
    {
        if (block % 40 == 20)
            synth.setRuntime (sounds[(block / 40 + 1) % 3]);
        if (block % 40 == 21)
            synth.setRuntime (sounds[(block / 40 + 2) % 3]);
        for (int k = 0; k < 1 + block % 3; ++k)
            synth.noteOn (36 + (block * 11 + k * 5) % 48, 0.2f + 0.003f * (float) block);
        if (block % 3 == 1)
            synth.noteOff (36 + (block * 7) % 48);
        if (block % 97 == 96)
            synth.allNotesOff();
        const int n = 1 + (block * 37) % 700;
        synth.process (left.data(), right.data(), n);
        audio.add (left, right, n);
    }
    return audio.hash;
}

/** An FM depth beyond its range moves the main oscillator's phase by more than a cycle, so that the
    phase wrap needs its rare fallback; low notes keep the table audible. A few voices at a low rate. */
std::uint64_t deepFmPerformanceFingerprint()
{
    kivo::Patch p;
    p.wa.tA = 1;
    p.wa.tB = 3;
    p.wa.mix = 0.3f;
    p.wtPosA = 0.5f;
    p.oscBLevel = 0.5f;
    p.unison = 3;
    p.unisonDetune = 40.0f;
    p.fmAmt = 6.0f;
    p.fmRatio = 1.0f;
    p.fmDecay = 5.0f;
    p.aS = 1.0f;
    p.combMix = 0.3f;
    p.combFb = 0.5f;

    kivo::test::Fingerprint audio;
    kivo::Synth synth;
    synth.prepare (22050.0f);
    synth.setRuntime (kivo::buildRuntime (p));
    std::vector<float> left (512), right (512);
    for (int block = 0; block < 40; ++block)
    {
        if (block % 4 == 0)
            synth.noteOn (30 + (block * 5) % 30, 0.9f);
        const int n = 64 + (block * 29) % 448;
        synth.process (left.data(), right.data(), n);
        audio.add (left, right, n);
    }
    return audio.hash;
}

const char* nameOf (kivo::LaneTarget t)
{
    switch (t)
    {
        case kivo::LaneTarget::baseline: return "baseline";
        case kivo::LaneTarget::avx2:     return "avx2";
        case kivo::LaneTarget::portable: return "portable";
        default:                         return "avx512";
    }
}
} // namespace

TEST (VoiceLanes, EveryCompiledWidthRendersTheSameBitsAsVoicesOneByOne)
{
    struct Case { const char* performance; std::uint64_t (*render)(); std::uint64_t fingerprint; };
    const Case cases[] {
        { "heavy", [] { return heavyPerformanceFingerprint(); }, 0x768841d0d4248206ull },
        // Its hand-overs stop the echo and start it again: since an effect that comes back starts from
        // silence instead of what its line held, the performance sounds as it did at 0x2f6c56f036791e14.
        // Its hand-overs come while notes are held, and since held notes carry on into the new sound
        // instead of falling silent (with the chain gliding in finer steps under them, and an echo
        // that comes in fed in gradually), it sounds as it does from this value on.
        { "crowded", crowdedPerformanceFingerprint, 0xf5830a6d9aa853e1ull },
        { "deep FM", [] { return deepFmPerformanceFingerprint(); }, 0x9f45683098f415e3ull },
        // Render version 2: the crusher holds for a time (heard at any rate but 48 kHz), the FM
        // tables leave room for the sidebands (heard at the high notes), a voice's next note starts
        // its noise filter, sample-and-hold LFO and (after silence) filter envelope afresh, and a
        // stolen voice's note starts right after its fade, not with the next call.
        { "heavy, render 1 at 96 kHz", [] { return heavyPerformanceFingerprint (1, 96000.0f); }, 0xe6a0aed1f92658e9ull },
        { "heavy, render 2 at 96 kHz", [] { return heavyPerformanceFingerprint (2, 96000.0f); }, 0xdc1aa4b31fef28b2ull },
        { "heavy, render 3", [] { return heavyPerformanceFingerprint (3); }, 0xc0feca059a89f0eeull },
        { "heavy, render 3 at 96 kHz", [] { return heavyPerformanceFingerprint (3, 96000.0f); }, 0x80d3f3fb065eaed8ull },
    };
    for (const auto target : kivo::availableLaneTargets())
    {
        kivo::useLaneTarget (target);
        EXPECT_EQ (kivo::laneKernel().target, target);
        for (const auto& c : cases)
            EXPECT_EQ (c.render(), c.fingerprint) << c.performance << " on " << nameOf (target);
    }
    kivo::useBestLaneTarget();
}

TEST (VoiceLanes, TheWideTargetsAreOfferedWhereTheProcessorHasThem)
{
    const auto targets = kivo::availableLaneTargets();
    const auto offers = [&] (kivo::LaneTarget t) { return std::find (targets.begin(), targets.end(), t) != targets.end(); };
#if defined(__x86_64__)
    // Every x86-64 processor runs the portable lanes; the others need what their files are built with.
    EXPECT_TRUE (offers (kivo::LaneTarget::portable));
    EXPECT_EQ (offers (kivo::LaneTarget::baseline), __builtin_cpu_supports ("sse4.1") && __builtin_cpu_supports ("sse4.2"));
    EXPECT_EQ (offers (kivo::LaneTarget::avx2), __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")
                                                     && __builtin_cpu_supports ("bmi2") && __builtin_cpu_supports ("f16c"));
    EXPECT_EQ (offers (kivo::LaneTarget::avx512), __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl")
                                                       && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512bw"));
#else
    EXPECT_TRUE (offers (kivo::LaneTarget::baseline));
#endif
    EXPECT_EQ (kivo::laneKernel().target, targets.back()) << "the widest available target renders by default";
}
