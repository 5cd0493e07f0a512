/*
 * Tests the parts the drum voices are built from: random draw counts, voice lengths, membrane
 * pitch and decay, noise statistics, the soft clipper, the state variable filter, the recursive
 * decay and the polynomial sine. Draw counts are pinned so that a voice's length never changes how
 * far it moves a shared Rng. The last test compares membrane versions 2 and 3 sample by sample.
 */
#include "engine/SoftClip.h"
#include "engine/StateVariableFilter.h"
#include "patterns/Decay.h"
#include "patterns/Hat.h"
#include "patterns/Membrane.h"
#include "patterns/NoiseSource.h"
#include "patterns/TurnSine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kivo
{
namespace
{

// Returns a copy of r stepped draws times: the state a voice should leave its Rng in after that
// many draws.
Rng advanced (Rng r, int draws)
{
    for (int i = 0; i < draws; ++i)
        r.next();
    return r;
}

TEST (DrumPrimitives, VoicesConsumeAFixedNumberOfDrawsWhateverTheirLength)
{
    struct Case { float sampleRate; float decay; };
    // The cases include zero and negative rates and a zero decay, to show the draw count holds
    // even when nothing is rendered.
    for (const auto [rate, decay] : { Case { 48000.0f, 0.1f }, Case { 44100.0f, 0.3f }, Case { 8000.0f, 0.0f },
                                      Case { 0.0f, 0.2f }, Case { -48000.0f, 0.2f } })
        for (std::uint64_t seed = 0; seed < 4; ++seed)
        {
            Rng membraneRng (seed), hat1Rng (seed), hat2Rng (seed);
            const auto membrane = makeMembrane (membraneRng, rate, 180.0f, decay, 0.4f, 0.3f, 2);
            const auto hat1 = makeHat (hat1Rng, rate, decay, 0.0f, 1);
            const auto hat2 = makeHat (hat2Rng, rate, decay, 0.0f, 2);
            // The membrane takes 26 draws, hat version 1 takes four and hat version 2 takes eight,
            // whatever the rate or decay.
            EXPECT_EQ (membraneRng.getState(), advanced (Rng (seed), 26).getState());
            EXPECT_EQ (hat1Rng.getState(), advanced (Rng (seed), 4).getState());
            EXPECT_EQ (hat2Rng.getState(), advanced (Rng (seed), 8).getState());

            Rng again (seed);
            EXPECT_EQ (makeMembrane (again, rate, 180.0f, decay, 0.4f, 0.3f, 2), membrane);
            if (rate <= 0.0f)
            {
                EXPECT_TRUE (membrane.empty() && hat1.empty() && hat2.empty());
            }
        }
}

TEST (DrumPrimitives, LengthsFollowTheDecay)
{
    Rng r (1);
    // 21600 samples at 48000 Hz is 0.45 s, 4.5 times the 0.1 s decay. The hat's 5292 samples at
    // 44100 Hz is 0.12 s, six times its 0.02 s decay. The hat reuses r after the membrane's draws.
    EXPECT_EQ (makeMembrane (r, 48000.0f, 200.0f, 0.1f, 0.3f, 0.0f, 2).size(), 21600u);
    EXPECT_EQ (makeHat (r, 44100.0f, 0.02f, 0.0f, 2).size(), 5292u);
}

TEST (DrumPrimitives, MembraneRingsAtItsPitchAndDiesAway)
{
    constexpr float rate = 48000.0f, freq = 200.0f;
    Rng r (9);
    const auto x = makeMembrane (r, rate, freq, 0.2f, 0.0f, 0.0f, 2);

    // Correlation with the fundamental over 50 ms after the pitch drop has settled.
    const auto energyAt = [&] (float f, std::size_t from) {
        double re = 0, im = 0;
        for (std::size_t i = from; i < from + 2400; ++i)
        {
            re += x[i] * std::cos (2 * std::numbers::pi * f * (double) i / rate);
            im += x[i] * std::sin (2 * std::numbers::pi * f * (double) i / rate);
        }
        return re * re + im * im;
    };
    // From 0.2 s on, the fundamental must carry more than 20 times the energy found at 1.3 times
    // its frequency.
    EXPECT_GT (energyAt (freq, 9600), 20.0 * energyAt (1.3f * freq, 9600));
    // The window starting at 2400 must hold a hundred times the energy of the last 2400 samples,
    // so the voice has died away by its end.
    EXPECT_GT (energyAt (freq, 2400), 100.0 * energyAt (freq, x.size() - 2400));
}

TEST (DrumPrimitives, NoiseIsWhiteAndBounded)
{
    Rng r (3);
    NoiseSource noise (r);
    double sum = 0, sumSquares = 0, lag = 0;
    float previous = 0;
    constexpr int n = 100000;
    for (int i = 0; i < n; ++i)
    {
        const float x = noise.next();
        ASSERT_TRUE (x >= -1.0f && x < 1.0f);
        sum += x;
        sumSquares += x * x;
        lag += x * previous;
        previous = x;
    }
    // Mean 0 and mean square 1/3 are what values spread evenly over [-1, 1) give. A lag-one
    // product averaging 0 shows that neighbouring values are uncorrelated.
    EXPECT_NEAR (sum / n, 0.0, 0.01);
    EXPECT_NEAR (sumSquares / n, 1.0 / 3.0, 0.01);
    EXPECT_NEAR (lag / n, 0.0, 0.01);
}

TEST (DrumPrimitives, SaturatorIsAnOddSoftClipLimitedToOne)
{
    struct Case { float x; float y; };
    // The clipper reaches exactly ±1 by |x| = 3 and stays there for inputs as large as -1e30.
    for (const auto [x, y] : { Case { 0.0f, 0.0f }, Case { 3.0f, 1.0f }, Case { -3.0f, -1.0f }, Case { 50.0f, 1.0f },
                               Case { -1e30f, -1.0f } })
        EXPECT_EQ (softClip (x), y) << x;
    for (float x = 0.05f; x < 3.0f; x += 0.05f)
    {
        // Oddness must hold bit for bit, and below 3 the curve may stray from tanh by at most
        // 0.03.
        EXPECT_EQ (softClip (-x), -softClip (x));
        EXPECT_NEAR (softClip (x), std::tanh (x), 0.03);
    }
}

// Feeds 48000 samples of a sine at freq and returns the peak output after sample 24000, once the
// start-up transient has passed. Because the filter is taken by value, each call starts from its
// freshly constructed state.
double steadyGain (StateVariableFilter filter, float freq, float rate)
{
    double peak = 0;
    for (int i = 0; i < 48000; ++i)
    {
        const auto x = (float) std::sin (2 * std::numbers::pi * freq * i / rate);
        const float y = filter.process (x);
        if (i > 24000)
            peak = std::max (peak, (double) std::abs (y));
    }
    return peak;
}

TEST (DrumPrimitives, NormalisedBandPassHasUnityGainAtItsCentre)
{
    constexpr float rate = 48000.0f;
    const StateVariableFilter filter (FilterMode::bandPass, 2000.0f, dampingFromResonance (0.4f), rate);
    // Gain must be unity within 1 % at the 2000 Hz centre, and stay under 0.2 a decade below it.
    EXPECT_NEAR (steadyGain (filter, 2000.0f, rate), 1.0, 0.01);
    EXPECT_LT (steadyGain (filter, 200.0f, rate), 0.2);

    const StateVariableFilter highPass (FilterMode::highPass, 8000.0f, 1.608f, rate);
    EXPECT_LT (steadyGain (highPass, 500.0f, rate), 0.01);
    EXPECT_NEAR (steadyGain (highPass, 20000.0f, rate), 1.0, 0.1);
}

TEST (DrumPrimitives, CutoffIsHeldBetween20HzAndNearNyquist)
{
    constexpr float rate = 44100.0f;
    struct Case { float cutoff; float limit; };
    // Each out-of-range cutoff must behave exactly like its clamp: 30000 Hz like 0.45 of 44100 Hz,
    // which is 19845 Hz, and 5 Hz or -100 Hz like 20 Hz.
    for (const auto [cutoff, limit] : { Case { 30000.0f, 0.45f * rate }, Case { 5.0f, 20.0f }, Case { -100.0f, 20.0f } })
    {
        StateVariableFilter a (FilterMode::highPass, cutoff, 1.0f, rate), b (FilterMode::highPass, limit, 1.0f, rate);
        for (int i = 0; i < 64; ++i)
        {
            // A spiky input, 1 on every seventh sample and -0.2 elsewhere, so any difference in
            // coefficients shows within 64 samples.
            const float x = i % 7 == 0 ? 1.0f : -0.2f;
            EXPECT_EQ (a.process (x), b.process (x)) << cutoff;
        }
    }
    EXPECT_EQ (dampingFromResonance (-1.0f), 2.0f);
    EXPECT_NEAR (dampingFromResonance (2.0f), 0.04f, 1e-6);
}

} // namespace
} // namespace kivo

namespace kivo
{
namespace
{

// The voices multiply instead of calling exp per sample; over the longest voice they must still agree.
TEST (DrumPrimitives, RecursiveDecayTracksTheExponential)
{
    for (const double timeConstant : { 0.002, 0.03, 0.3, 1.0 })
    {
        // The third argument offsets the time, so the first next() returns exp(-0.001 /
        // timeConstant) and each later call is one sample further on.
        Decay d (timeConstant, 48000.0, 0.001);
        for (int i = 0; i < 72000; ++i)
        {
            const double expected = std::exp (-(0.001 + i / 48000.0) / timeConstant);
            // 72000 samples is 1.5 s. The tolerance is relative; 1e-30 is added so that values
            // decayed to the bottom of the double range, as with 0.002 s, still compare.
            ASSERT_NEAR (d.next(), expected, 1e-7 * expected + 1e-30) << timeConstant << " " << i;
        }
    }
}

} // namespace
} // namespace kivo

namespace kivo
{
namespace
{

TEST (DrumPrimitives, TurnSineFollowsTheLibrarySine)
{
    double worst = 0.0;
    for (int i = -40000; i <= 40000; ++i)
    {
        const float turns = (float) i * 0.000173f; // about −7 … 7 turns, off the quarter-turn grid
        worst = std::max (worst, std::abs ((double) sineOfTurns (turns) - std::sin (2.0 * std::numbers::pi * (double) turns)));
    }
    // Over the whole sweep the worst error against std::sin must stay below 4e-6, and zero turns
    // must give exactly 0.
    EXPECT_LT (worst, 4e-6);
    EXPECT_EQ (sineOfTurns (0.0f), 0.0f);
    EXPECT_NEAR (sineOfTurns (0.25f), 1.0f, 4e-6f);
    EXPECT_NEAR (sineOfTurns (-0.25f), -1.0f, 4e-6f);
}

// A ringing membrane takes its shortcuts (a polynomial sine, dropping dead modes, continuing each mode
// by recursion once the pitch has settled); over the length the earlier version rendered, it must
// stay within −60 dB of the earlier version's direct sum with the same draws (the two differ only in
// rounding, about −80 dB; a mode continued from a wrong phase or level would differ by its own size).
TEST (DrumPrimitives, RingingMembraneFollowsTheDirectSum)
{
    struct Case { float sampleRate, freq, decay; };
    for (const auto [rate, freq, decay] : { Case { 48000.0f, 95.0f, 0.3f }, Case { 44100.0f, 230.0f, 0.08f },
                                            Case { 96000.0f, 140.0f, 0.2f } })
    {
        // Both Rngs start from seed 21, so versions 2 and 3 draw the same values.
        Rng direct (21), ringing (21);
        const auto reference = makeMembrane (direct, rate, freq, decay, 0.3f, 0.2f, 2);
        const auto x = makeMembrane (ringing, rate, freq, decay, 0.3f, 0.2f, 3);
        // Version 3 renders longer than version 2, so the comparison covers only the reference's
        // length.
        ASSERT_GT (x.size(), reference.size());

        double peak = 0.0, worst = 0.0;
        for (std::size_t i = 0; i < reference.size(); ++i)
        {
            peak = std::max (peak, (double) std::abs (reference[i]));
            worst = std::max (worst, (double) std::abs (x[i] - reference[i]));
        }
        EXPECT_LT (worst, 1e-3 * peak) << freq << " Hz";
    }
}

} // namespace
} // namespace kivo
