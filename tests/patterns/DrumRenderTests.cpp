#include "patterns/DrumRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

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
        EXPECT_NEAR (left[sample], 1.0f, 1e-3f) << "a centred hit at full velocity plays its sample as it is";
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

TEST (DrumRender, PanningKeepsThePowerAndVelocityShapesTheLevel)
{
    // The level of a unit impulse hit on the hat at the start, left and right.
    const auto hit = [] (float pan, int velocity)
    {
        auto kit = impulseKit();
        kit.pan[hatVoice] = pan;
        DrumPattern p;
        p.swing = 0.5f;
        p.hits = { { 0, hatVoice, velocity } };
        std::vector<float> left (8000), right (8000);
        renderDrums (kit, p, 120.0f, rate, 1, left, right);
        return std::pair { left[0], right[0] };
    };

    // Equal power: wherever a voice sits, left² + right² stays that of the centre, and it leans its way.
    const auto [centreLeft, centreRight] = hit (0.0f, 127);
    EXPECT_EQ (centreLeft, centreRight);
    const float power = centreLeft * centreLeft + centreRight * centreRight;
    for (const float pan : { -1.0f, -0.3f, 0.45f, 1.0f })
    {
        const auto [l, r] = hit (pan, 127);
        EXPECT_NEAR (l * l + r * r, power, 1e-5f) << pan;
        EXPECT_EQ (l > r, pan < 0.0f) << pan;
        if (std::abs (pan) == 1.0f)
        {
            EXPECT_EQ (std::min (l, r), 0.0f) << "hard " << pan << " leaves the other side silent";
        }
    }

    // Velocity 0 is silent; every step up is louder, and soft hits stay audible.
    EXPECT_EQ (hit (0.0f, 0).first, 0.0f);
    float previous = 0.0f;
    for (int velocity = 1; velocity <= 127; ++velocity)
    {
        const float level = hit (0.0f, velocity).first;
        ASSERT_GT (level, previous) << velocity;
        previous = level;
    }
    EXPECT_GT (hit (0.0f, 1).first, 1e-3f);
    EXPECT_LT (hit (0.0f, 64).first, 0.5f * centreLeft) << "half velocity is more than 6 dB down";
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
