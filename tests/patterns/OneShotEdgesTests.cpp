#include "patterns/OneShotEdges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kivo
{
namespace
{

constexpr float rate = 48000.0f;

/** A 1 kHz tone starting at full level, decaying with `timeConstant` (0: no decay), `seconds` long. */
std::vector<float> tone (double timeConstant, double seconds)
{
    std::vector<float> x ((std::size_t) (rate * seconds));
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / rate;
        const double level = timeConstant > 0.0 ? std::exp (-t / timeConstant) : 1.0;
        x[i] = (float) (level * std::cos (2.0 * std::numbers::pi * 1000.0 * t));
    }
    return x;
}

TEST (OneShotEdges, ADecayingHitEndsJustAfterPassingTheEndLevel)
{
    struct Case { double timeConstant, renderedSeconds; };
    for (const auto [timeConstant, seconds] : { Case { 0.02, 1.0 }, Case { 0.1, 1.2 }, Case { 0.3, 3.0 } })
    {
        auto x = tone (timeConstant, seconds);
        shapeOneShotEdges (x, rate);

        // exp(−t/τ) reaches the end level at τ·ln(1/level); the buffer ends one fade later.
        const double crossing = timeConstant * std::log (1.0 / oneShotEndLevel);
        EXPECT_NEAR ((double) x.size() / rate, crossing + endFadeSeconds, 0.002) << timeConstant;
        EXPECT_EQ (x.back(), 0.0f);
        EXPECT_EQ (x.front(), 0.0f);
        // The attack is ramped, not flattened: a quarter of a millisecond in, the hit is at full level.
        const auto rampEnd = (std::size_t) (rate * onsetRampSeconds);
        EXPECT_NEAR (x[rampEnd + 48], tone (timeConstant, 0.01)[rampEnd + 48], 1e-6f);
    }
}

TEST (OneShotEdges, AHitThatNeverDiesAwayKeepsItsLengthAndFadesOut)
{
    auto x = tone (0.0, 0.1);
    const auto length = x.size();
    shapeOneShotEdges (x, rate);
    ASSERT_EQ (x.size(), length);
    EXPECT_EQ (x.back(), 0.0f);
    const auto fade = (std::size_t) (rate * endFadeSeconds);
    EXPECT_GT (std::abs (x[length - 1 - fade]), 0.5f * std::abs (tone (0.0, 0.1)[length - 1 - fade]));
}

TEST (OneShotEdges, SilenceAndEmptyBuffersStayAsTheyAre)
{
    std::vector<float> empty;
    shapeOneShotEdges (empty, rate);
    EXPECT_TRUE (empty.empty());

    std::vector<float> silent (100, 0.0f);
    shapeOneShotEdges (silent, rate);
    for (const float x : silent)
        EXPECT_EQ (x, 0.0f);
}

} // namespace
} // namespace kivo
