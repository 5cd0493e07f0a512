#include "patterns/DrumRender.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kivo
{
namespace
{

constexpr float rate = 48000.0f;

/** A kit whose every voice is a single full-scale impulse, centred. */
DrumKit impulseKit()
{
    DrumKit kit;
    for (auto& s : kit.samples)
        s = { 1.0f };
    kit.gain.fill (1.0f);
    return kit;
}

std::size_t firstNonZero (const std::vector<float>& x)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            return i;
    return x.size();
}

TEST (DrumRender, HitsLandOnTheirSwungSample)
{
    // 120 bpm: a step is 0.125 s, 6000 samples; swing 0.54 delays odd steps by 8 % of a step.
    struct Case { int step; float swing; int loops; std::size_t sample; };
    for (const auto [step, swing, loops, sample] : { Case { 3, 0.5f, 1, 18000 }, Case { 2, 0.54f, 1, 12000 },
                                                      Case { 3, 0.54f, 1, 18480 }, Case { 1, 0.6f, 1, 7200 } })
    {
        DrumPattern p;
        p.swing = swing;
        p.hits = { { step, kickVoice, 127 } };
        std::vector<float> left (100000), right (100000);
        renderDrums (impulseKit(), p, 120.0f, rate, loops, left, right);
        EXPECT_EQ (firstNonZero (left), sample) << step << " " << swing;
        EXPECT_FLOAT_EQ (left[sample], std::sqrt (0.5f) * 1.414f);
    }
}

TEST (DrumRender, LoopsRepeatThePatternAfterItsBars)
{
    DrumPattern p;
    p.bars = 1;
    p.swing = 0.5f;
    p.hits = { { 0, kickVoice, 127 } };
    std::vector<float> left (300000), right (300000);
    renderDrums (impulseKit(), p, 120.0f, rate, 3, left, right);
    int hits = 0;
    for (std::size_t i = 0; i < left.size(); ++i)
        if (left[i] != 0.0f)
        {
            EXPECT_EQ (i % 96000, 0u);
            ++hits;
        }
    EXPECT_EQ (hits, 3);
}

TEST (DrumRender, PanAndVelocityShapeTheLevels)
{
    auto kit = impulseKit();
    kit.pan[hatVoice] = -1.0f;
    kit.pan[rimVoice] = 1.0f;
    DrumPattern p;
    p.swing = 0.5f;
    p.hits = { { 0, hatVoice, 127 }, { 4, rimVoice, 64 }, { 8, kickVoice, 0 } };
    std::vector<float> left (100000), right (100000);
    renderDrums (kit, p, 120.0f, rate, 1, left, right);

    EXPECT_FLOAT_EQ (left[0], 1.414f);
    EXPECT_EQ (right[0], 0.0f);
    const float g = 64.0f / 127.0f;
    EXPECT_EQ (left[24000], 0.0f);
    EXPECT_FLOAT_EQ (right[24000], g * (0.6f + 0.4f * g) * 1.414f);
    EXPECT_EQ (left[48000], 0.0f); // velocity 0 is silent
}

TEST (DrumRender, WritesNothingOutsideTheBuffersOrForNonsenseInput)
{
    DrumKit kit = impulseKit();
    kit.samples[clapVoice].assign (10000, 0.5f);
    DrumPattern p;
    p.hits = { { 1, clapVoice, 100 }, { -4, kickVoice, 100 }, { 2, 12, 100 }, { 3, -1, 100 }, { 400, kickVoice, 100 } };

    struct Case { const char* what; float bpm; float sampleRate; int loops; bool empty; };
    for (const auto& c : { Case { "no loops", 120.0f, rate, 0, false }, Case { "empty pattern", 120.0f, rate, 1, true },
                           Case { "zero tempo", 0.0f, rate, 1, false }, Case { "nan tempo", std::nanf (""), rate, 1, false },
                           Case { "infinite tempo", INFINITY, rate, 1, false }, Case { "zero rate", 120.0f, 0.0f, 1, false },
                           Case { "negative rate", 120.0f, -rate, 1, false } })
    {
        std::vector<float> left (1000, 0.25f), right (1000, 0.25f);
        renderDrums (kit, c.empty ? DrumPattern() : p, c.bpm, c.sampleRate, c.loops, left, right);
        EXPECT_EQ (left, std::vector<float> (1000, 0.25f)) << c.what;
        EXPECT_EQ (right, std::vector<float> (1000, 0.25f)) << c.what;
    }

    // The clap starts inside and runs past the end; the other hits are out of range or invalid.
    std::vector<float> left (8000), right (7000);
    renderDrums (kit, p, 120.0f, rate, 1, left, right);
    EXPECT_EQ (firstNonZero (left), 6480u);
    EXPECT_NE (right.back(), 0.0f);
    EXPECT_EQ (left.back(), 0.0f); // past the shorter right channel nothing is written
}

} // namespace
} // namespace kivo
