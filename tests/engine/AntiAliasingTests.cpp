// The shapers of later render versions: each step's output is the mean of the curve over the step,
// run at twice the rate, so partials above the band are removed before they fold back onto it.

#include "engine/ShaperMeans.h"
#include "engine/SoftClip.h"
#include "engine/TwiceRate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace
{
/** The mean of `curve` over [a, b] by the midpoint rule in double; the curve itself where a == b. */
double meanByQuadrature (const std::function<double (double)>& curve, double a, double b)
{
    if (a == b)
        return curve (a);
    constexpr int steps = 200000;
    double sum = 0.0;
    for (int i = 0; i < steps; ++i)
        sum += curve (a + (b - a) * ((double) i + 0.5) / steps);
    return sum / steps;
}

double softClipExact (double u)
{
    const double c = std::clamp (u, -3.0, 3.0);
    return c * (27.0 + c * c) / (27.0 + 9.0 * c * c);
}

double clampedSineExact (double u) { return std::sin (std::numbers::pi / 2.0 * std::clamp (u, -6.0, 6.0)); }

/** The level of `frequency` in x, by a single-bin DFT over a Hann window. */
double levelAt (const std::vector<float>& x, double frequency, double rate)
{
    double re = 0.0, im = 0.0, windowSum = 0.0;
    const auto n = x.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (double) i / (double) n);
        const double angle = 2.0 * std::numbers::pi * frequency * (double) i / rate;
        re += w * x[i] * std::cos (angle);
        im -= w * x[i] * std::sin (angle);
        windowSum += w;
    }
    return 2.0 * std::hypot (re, im) / windowSum;
}

std::vector<float> sine (double frequency, double amplitude, int n, double rate)
{
    std::vector<float> x ((std::size_t) n);
    for (int i = 0; i < n; ++i)
        x[(std::size_t) i] = (float) (amplitude * std::sin (2.0 * std::numbers::pi * frequency * i / rate));
    return x;
}
} // namespace

TEST (ShaperMeans, EachIsTheMeanOfItsCurveOverTheStep)
{
    struct Step
    {
        float from, to;
    };
    // Steps tiny and large, inside the soft clipper's knee, across it, beyond it on one side and from
    // one side to the other, and across the clamped sine's flat ends.
    constexpr Step steps[] {
        { 0.3f, 0.3f },  { 0.3f, 0.300001f }, { -0.2f, 0.25f }, { 1.0f, 2.9f },  { 2.5f, 3.5f },
        { 4.0f, 9.0f },  { -7.0f, 5.0f },     { 2.999f, 3.001f }, { -0.01f, 0.02f }, { 5.5f, 6.5f },
        { -12.0f, 12.0f }, { 0.0f, 1.0e-7f }, { 4.0f, 4.000002f }, { -3.0000005f, -2.9999995f },
    };
    for (const auto& s : steps)
    {
        EXPECT_NEAR (kivo::shaperMeans::softClipMeanOf (s.from, s.to), meanByQuadrature (softClipExact, s.from, s.to), 2.0e-6)
            << "soft clip from " << s.from << " to " << s.to;
        EXPECT_NEAR (kivo::shaperMeans::clampedSineMeanOf (s.from, s.to, 6.0f), meanByQuadrature (clampedSineExact, s.from, s.to), 2.0e-6)
            << "clamped sine from " << s.from << " to " << s.to;
        const float turnsPerUnit = 0.7f;
        const auto foldExact = [&] (double x) { return std::sin (2.0 * std::numbers::pi * turnsPerUnit * x); };
        EXPECT_NEAR (kivo::shaperMeans::sineMeanOf (s.from, s.to, turnsPerUnit), meanByQuadrature (foldExact, s.from, s.to), 2.0e-6)
            << "sine from " << s.from << " to " << s.to;
    }
}

TEST (ShaperMeans, NonFiniteInputsReachTheOutputGuardAndHugeOnesStayBounded)
{
    EXPECT_TRUE (std::isnan (kivo::shaperMeans::softClipMeanOf (0.0f, std::nanf (""))));
    EXPECT_FLOAT_EQ (kivo::shaperMeans::softClipMeanOf (1.0e30f, 2.0e30f), 1.0f);
    EXPECT_FLOAT_EQ (kivo::shaperMeans::softClipMeanOf (-1.0e30f, -3.0e30f), -1.0f);
}

TEST (TwiceRate, PassesTheBandUnchangedButLate)
{
    constexpr double rate = 48000.0;
    constexpr int n = 8192;
    for (const double frequency : { 100.0, 1000.0, 10000.0, 18000.0 })
    {
        auto x = sine (frequency, 0.5, n, rate);
        const auto dry = x;
        kivo::TwiceRate<float, 64> line;
        line.clear();
        for (int at = 0; at < n; at += 64)
            line.run (x.data() + at, 64, [] (float, float now) { return now; });
        // Compare the steady part with the input moved by the filters' delay.
        double worst = 0.0;
        for (int i = 1000; i < n; ++i)
            worst = std::max (worst, (double) std::abs (x[(std::size_t) i] - dry[(std::size_t) (i - kivo::HalfBand::delay)]));
        EXPECT_LT (worst, frequency < 15000.0 ? 1.0e-4 : 5.0e-3) << frequency << " Hz";
    }
}

TEST (TwiceRate, AHardShaperNoLongerFoldsItsOvertonesOntoTheBand)
{
    // A 17 kHz tone driven hard into the soft clipper: its third harmonic, 51 kHz, folds to 3 kHz at
    // 48 kHz, a tone of its own far below the note. At twice the rate it lands at 45 kHz, which the
    // filter back down removes.
    constexpr double rate = 48000.0, tone = 17000.0, folded = 3000.0;
    constexpr int n = 16384;
    constexpr float drive = 5.0f;
    const auto input = sine (tone, 0.8, n, rate);

    auto plain = input;
    for (auto& v : plain)
        v = kivo::softClip (v * drive);

    auto twice = input;
    kivo::TwiceRate<float, 256> line;
    line.clear();
    for (int at = 0; at < n; at += 256)
        line.run (twice.data() + at, 256, [] (float before, float now)
                  { return kivo::shaperMeans::softClipMeanOf (before * drive, now * drive); });

    const auto foldedLevel = [&] (const std::vector<float>& x)
    { return 20.0 * std::log10 (levelAt (x, folded, rate) / levelAt (x, tone, rate)); };
    EXPECT_GT (foldedLevel (plain), -30.0) << "the fixture does not alias";
    EXPECT_LT (foldedLevel (twice), -80.0);
}
