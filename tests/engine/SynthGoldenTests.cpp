// The sound search accepts or rejects candidates by measuring rendered notes, and saved projects
// regenerate their sounds from seeds through that search: a change to any bit of the engine's output
// can change which sound a user gets back. This fingerprint makes such a change visible; update it
// only on purpose.

#include "engine/Synth.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

TEST (SynthGolden, LongPerformanceOfAHeavyPatchKeepsItsFingerprint)
{
    kivo::Patch p;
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

    std::uint64_t hash = 1469598103934665603ull;
    for (int type = 0; type < 3; ++type)
    {
        p.filterType = type;
        kivo::Synth synth;
        synth.prepare (48000.0f);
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
            for (int i = 0; i < n; ++i)
            {
                hash = (hash ^ std::bit_cast<std::uint32_t> (left[(std::size_t) i])) * 1099511628211ull;
                hash = (hash ^ std::bit_cast<std::uint32_t> (right[(std::size_t) i])) * 1099511628211ull;
            }
        }
    }
    EXPECT_EQ (hash, 0x768841d0d4248206ull);
}
