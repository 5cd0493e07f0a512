/*
 * Tests the FFT, the single-cycle shape generators and the wavetable built from them. The FFT is
 * checked against a direct DFT, against its own inverse, on lengths it must leave untouched, and
 * through a half-size real inverse plan. Shape tests compare measured harmonic amplitudes with
 * what each shape's settings imply, pin every sample by fingerprint, and rebuild the additive
 * shape by direct summation. Wavetable tests build tables from WaveSpec values and check frame
 * peaks, per-level band limits, the guard sample, preview interpolation and the level picked for a
 * pitch.
 */
#include "engine/Fft.h"
#include "engine/WaveCycle.h"
#include "engine/Wavetable.h"
#include "seed/Rng.h"

#include "support/Fingerprint.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace
{
using kivo::Wavetable;
using Spectrum = std::vector<std::complex<double>>;

constexpr double twoPi = 2.0 * std::numbers::pi;

// Copies one cycle of kivo::cycleLength samples into the real parts and forward-transforms it, so
// bin k holds harmonic k; bin 0 is the DC sum.
Spectrum spectrumOf (const float* cycle)
{
    Spectrum s (kivo::cycleLength);
    for (int n = 0; n < kivo::cycleLength; ++n)
        s[(std::size_t) n] = cycle[n];
    kivo::fft (s, false);
    return s;
}

// Sets both generator types and their mix, and gives every other field a fixed value, so each
// build from it is reproducible.
kivo::WaveSpec morphingWave (int typeA, int typeB, float mix)
{
    kivo::WaveSpec w;
    w.tA = typeA;
    w.tB = typeB;
    w.mix = mix;
    w.a0 = { 0.1f, 0.9f, 0.2f, 0.7f };
    w.a1 = { 0.95f, 0.05f, 0.8f, 0.2f };
    w.b0 = { 0.6f, 0.3f, 0.9f, 0.1f };
    w.b1 = { 0.2f, 0.8f, 0.4f, 1.0f };
    w.tilt = -3.0f;
    w.fg = 4.0f;
    w.fh = 9.0f;
    w.oe = -0.5f;
    w.ph = 0.37f;
    return w;
}
} // namespace

TEST (Fft, MatchesTheDiscreteTransformAndInvertsItself)
{
    // Size 1 is the trivial transform. Seeding the Rng with n gives each size its own repeatable
    // input.
    for (const int n : { 1, 2, 8, 64 })
    {
        kivo::Rng rng (static_cast<std::uint64_t> (n));
        Spectrum x ((std::size_t) n);
        for (auto& v : x)
            v = { rng.uniform() - 0.5, rng.uniform() - 0.5 };

        auto transformed = x;
        kivo::fft (transformed, false);
        for (int k = 0; k < n; ++k)
        {
            std::complex<double> direct;
            for (int m = 0; m < n; ++m)
                direct += x[(std::size_t) m] * std::polar (1.0, -twoPi * k * m / n);
            EXPECT_NEAR (std::abs (transformed[(std::size_t) k] - direct), 0.0, 1e-12) << "n " << n << " bin " << k;
        }

        // The inverse must restore the input to 1e-14, so it carries the 1/n scaling that the
        // forward pass leaves out.
        kivo::fft (transformed, true);
        for (int m = 0; m < n; ++m)
            EXPECT_NEAR (std::abs (transformed[(std::size_t) m] - x[(std::size_t) m]), 0.0, 1e-14);
    }
}

TEST (Fft, LengthsThatAreNotPowersOfTwoAreLeftAlone)
{
    for (const std::size_t n : { 3u, 6u, 100u })
    {
        // Whole vectors are compared, so any write at all to a length that is not a power of two
        // fails.
        Spectrum x (n, { 1.0, -2.0 });
        const auto before = x;
        kivo::fft (x, false);
        EXPECT_EQ (x, before) << n;
    }
}

TEST (Fft, RealInverseOfAHalfSizePlanEqualsTheFullInverse)
{
    constexpr int half = 512;
    kivo::Rng rng (7);
    Spectrum full (2 * half);
    std::vector<double> re (half + 1), im (half + 1);
    // Bins 0 and half stay zero, and each bin k is mirrored as its conjugate at 2*half-k (with
    // half 512, bin 1 mirrors to 1023), so the full inverse is real. re and im keep only the
    // non-negative half that inverseReal takes.
    for (int k = 1; k < half; ++k)
    {
        re[(std::size_t) k] = rng.uniform() - 0.5;
        im[(std::size_t) k] = rng.uniform() - 0.5;
        full[(std::size_t) k] = { re[(std::size_t) k], im[(std::size_t) k] };
        full[(std::size_t) (2 * half - k)] = std::conj (full[(std::size_t) k]);
    }
    kivo::fft (full, true);

    // A plan of size half must yield 2*half real samples in the same scale as fft's inverse; work
    // is scratch of that length.
    const kivo::FftPlan plan (half);
    std::vector<double> out (2 * half), work (2 * half);
    plan.inverseReal (re.data(), im.data(), out.data(), work.data());
    for (int n = 0; n < 2 * half; ++n)
        EXPECT_NEAR (out[(std::size_t) n], full[(std::size_t) n].real(), 1e-15);
}

TEST (WaveCycle, ShapesHaveTheSpectraTheirSettingsPromise)
{
    // Harmonic k of a cycle, as an amplitude: a sine of amplitude A gives A.
    const auto harmonics = [] (int type, std::array<float, 4> params)
    {
        std::vector<double> cycle;
        // Seed 0 is used; the FM sine, phase distortion, shaped sine and saw-pulse checks here
        // expect exact magnitudes.
        kivo::generateCycle (type, params.data(), 0, cycle);
        Spectrum s (cycle.begin(), cycle.end());
        kivo::fft (s, false);
        std::vector<double> amplitude (kivo::cycleLength / 2);
        for (std::size_t k = 0; k < amplitude.size(); ++k)
            amplitude[k] = 2.0 * std::abs (s[k]) / kivo::cycleLength;
        return amplitude;
    };
    // A pure tone at one harmonic, no even harmonics (a shape whose second half mirrors its first), or
    // every harmonic k at (jump / π) / k, as a cycle with one jump and straight lines between has.
    enum Expect { pureHarmonic, oddHarmonicsOnly, jumpSpectrum };
    struct Case { const char* what; int type; std::array<float, 4> params; Expect expect; int harmonic; double jump; };
    const Case cases[] {
        { "FM sine without modulation", kivo::fmSine, { 0.3f, 0.0f, 0.7f, 0.5f }, pureHarmonic, 1, 0.0 },
        { "phase distortion bent at the middle, ratio 2, no fade", kivo::phaseDistorted, { 0.46f / 0.9f, 0.5f, 0.0f, 0.5f },
          pureHarmonic, 2, 0.0 },
        { "shaped sine without its second harmonic or offset", kivo::shapedSine, { 0.6f, 0.0f, 0.5f, 0.5f },
          oddHarmonicsOnly, 0, 0.0 },
        { "saw-pulse blend with no pulse: a saw", kivo::sawPulse, { 0.3f, 0.0f, 0.0f, 0.0f }, jumpSpectrum, 0, 2.0 },
        { "saw-pulse blend all pulse, half width: a square", kivo::sawPulse, { 0.5f, 1.0f, 0.0f, 0.0f },
          oddHarmonicsOnly, 0, 4.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto a = harmonics (c.type, c.params);
        double total = 0.0;
        for (const double v : a)
            total += v;
        // A silent cycle would pass every near-zero and relative check below, so some level is
        // required first.
        ASSERT_GT (total, 0.5);
        for (int k = 1; k < 40; ++k)
        {
            const double v = a[(std::size_t) k];
            if (c.expect == pureHarmonic)
            {
                EXPECT_NEAR (v, k == c.harmonic ? 1.0 : 0.0, 1e-6) << "harmonic " << k;
            }
            else if (k % 2 == 0 && c.expect == oddHarmonicsOnly)
            {
                // The bound scales with the cycle's total so that it holds at any level.
                EXPECT_LT (v, 1e-9 * total) << "harmonic " << k;
            }
            // The square is checked on odd harmonics, the saw on all of them. For the saw's jump
            // of 2, harmonic 3 must be near 2/(3π) ≈ 0.212, tested as v·k near 0.637 within 0.005.
            if (c.jump > 0.0 && (k % 2 == 1 || c.expect == jumpSpectrum))
            {
                EXPECT_NEAR (v * k, c.jump / std::numbers::pi, 0.005) << "harmonic " << k;
            }
        }
    }
}

TEST (WaveCycle, ShapesKeepTheirFingerprints)
{
    // Sounds are rebuilt from stored settings: every shape must keep every sample, to float precision.
    const float params[4] { 0.3f, 0.6f, 0.2f, 0.5f };
    struct Case { int type; std::uint64_t fingerprint; };
    const Case cases[] {
        { kivo::fmSine, 0xce45e68226d7caa1ull }, { kivo::shapedSine, 0xedce78f4b72bd19full },
        { kivo::additive, 0x7fc3f34cb8e19693ull }, { kivo::phaseDistorted, 0x3967bb73926cbc60ull },
        { kivo::decayingBurst, 0x56dfa3a621be624eull }, { kivo::sawPulse, 0x736eb7ccb0faec2cull },
    };
    for (const auto& c : cases)
    {
        std::vector<double> cycle;
        // The hash is taken over samples rounded to float, so changes below float precision keep
        // the fingerprint.
        kivo::generateCycle (c.type, params, 12345, cycle);
        kivo::test::Fingerprint samples;
        for (const double v : cycle)
            samples.add ((float) v);
        EXPECT_EQ (samples.hash, c.fingerprint) << "type " << c.type << std::hex << ": 0x" << samples.hash;
    }
}

TEST (WaveCycle, AdditiveShapeIsItsSumOfSixtyFourSinesWithSeededPhases)
{
    const float params[4] { 0.4f, 0.7f, 0.3f, 0.6f };
    // 1<<32 has zero low 32 bits, so a pass here together with the inequality at the end shows
    // that the high seed bits reach the phases.
    for (const std::uint64_t seed : { 0ull, 1ull << 32 })
    {
        std::vector<double> cycle;
        kivo::generateCycle (kivo::additive, params, seed, cycle);

        // Amplitude of harmonic i is i^e, times v when i is even, times 1 plus a 2.5 Gaussian bump
        // at c of width d. For these params: e ≈ -1.24, c ≈ 9.2, d ≈ 3.8, v ≈ 0.37.
        const double e = -1.6 * 0.4f - 0.6, c = 24.0 * 0.3f + 2.0, d = 5.0 * 0.6f + 0.8, v = 1.0 - 0.9 * 0.7f;
        std::vector<double> direct (2048, 0.0);
        // A fresh Rng on the same seed, drawn once per harmonic from 1 to 64, so generateCycle
        // must take its phases in that same order.
        kivo::Rng phases (seed);
        for (int i = 1; i <= 64; ++i)
        {
            const double a = std::pow (i, e) * (i % 2 ? 1.0 : v) * (1.0 + 2.5 * std::exp (-((i - c) / d) * ((i - c) / d)));
            const double phi = twoPi * phases.uniform();
            for (int n = 0; n < 2048; ++n)
                direct[(std::size_t) n] += a * std::sin (twoPi * i * n / 2048.0 + phi);
        }
        // Every 37th sample spans the whole cycle without comparing all 2048.
        for (int n = 0; n < 2048; n += 37)
            EXPECT_NEAR (cycle[(std::size_t) n], direct[(std::size_t) n], 1e-12) << "seed " << seed;
    }

    std::vector<double> first, second;
    kivo::generateCycle (kivo::additive, params, 0, first);
    kivo::generateCycle (kivo::additive, params, 1ull << 32, second);
    EXPECT_NE (first, second);
}

TEST (Wavetable, DefaultSpecGivesEightIdenticalFramesPeakingAt095)
{
    Wavetable table;
    table.build (kivo::WaveSpec {});
    for (int f = 0; f < Wavetable::numFrames; ++f)
    {
        // n reaches 2048 so that the guard sample past the cycle's end is compared too.
        for (int n = 0; n <= 2048; ++n)
            ASSERT_EQ (table.level (f, 0)[n], table.level (0, 0)[n]);
        float peak = 0.0f;
        for (int n = 0; n < 2048; ++n)
            peak = std::max (peak, std::abs (table.level (f, 0)[n]));
        EXPECT_NEAR (peak, 0.95f, 1e-6f);
    }
}

TEST (Wavetable, EveryLevelIsBandLimitedWithoutDcAndGuarded)
{
    const kivo::WaveSpec waves[] { morphingWave (0, 2, 0.5f), morphingWave (5, 3, 0.3f), morphingWave (4, 1, 1.0f) };
    for (const auto& wave : waves)
    {
        Wavetable table;
        table.build (wave);
        for (int f = 0; f < Wavetable::numFrames; ++f)
        {
            float peak = 0.0f;
            for (int n = 0; n < 2048; ++n)
                peak = std::max (peak, std::abs (table.level (f, 0)[n]));
            EXPECT_NEAR (peak, 0.95f, 1e-6f) << "frame " << f;

            for (int lvl = 0; lvl < Wavetable::numLevels; ++lvl)
            {
                const float* cycle = table.level (f, lvl);
                EXPECT_EQ (cycle[2048], cycle[0]) << "guard sample, frame " << f << " level " << lvl;

                const auto s = spectrumOf (cycle);
                // Bins at or above harmonicLimit(lvl) count as leakage, and so does DC in bin 0.
                const int limit = kivo::harmonicLimit (lvl);
                double kept = 0.0, leaked = std::abs (s[0]);
                for (int k = 1; k <= 1024; ++k)
                    (k < limit ? kept : leaked) += std::abs (s[(std::size_t) k]);
                // Float storage leaves only rounding noise outside the band.
                EXPECT_LT (leaked, 1e-4 * std::max (kept, 1.0)) << "frame " << f << " level " << lvl;
                // Level 10 is all zeros, guard included; the level-choice test picks it from 20
                // kHz upward.
                if (lvl == 10)
                {
                    for (int n = 0; n <= 2048; ++n)
                        ASSERT_EQ (cycle[n], 0.0f);
                }
            }
        }
    }
}

TEST (Wavetable, GeneratorBTakesItsOwnPhaseSeed)
{
    // With b0/b1 copied from a0/a1 and both types equal, mix 0 and mix 1 differ only in which
    // generator is used, so different previews show that generator B seeds its phases differently.
    auto wave = morphingWave (2, 2, 0.0f);
    wave.b0 = wave.a0;
    wave.b1 = wave.a1;
    Wavetable onlyA, onlyB;
    onlyA.build (wave);
    wave.mix = 1.0f;
    onlyB.build (wave);
    EXPECT_NE (onlyA.preview (0.0f, 64), onlyB.preview (0.0f, 64));
}

// The editor draws the preview of the morph position: at a frame it is that frame, between two frames
// and between two samples it lies between them; the values were taken from the table as it is.
TEST (Wavetable, PreviewShowsTheFramesAndWhatLiesBetween)
{
    Wavetable table;
    table.build (morphingWave (0, 4, 0.5f));
    // Asking for zero samples yields an empty preview, not a default-sized one.
    EXPECT_TRUE (table.preview (0.5f, 0).empty());

    // Position p lands at p·7 across the eight frames: 0 is frame 0 and 1 is frame 7, so 0.5 falls
    // at 3.5, between frames 3 and 4.
    for (const auto& [position, frame] : { std::pair { 0.0f, 0 }, std::pair { 1.0f, 7 } })
    {
        const auto cycle = table.preview (position, 4);
        ASSERT_EQ (cycle.size(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (cycle[(std::size_t) i], table.level (frame, 0)[512 * i]) << "frame " << frame << ", sample " << i;
    }

    // Halfway between frames 3 and 4.
    const auto cycle = table.preview (0.5f, 4);
    ASSERT_EQ (cycle.size(), 4u);
    const float halfway[] { 0x1.1d1d44p-5f, 0x1.3ff82cp-2f, -0x1.31df6ap-4f, -0x1.93feb8p-2f };
    for (int i = 0; i < 4; ++i)
    {
        const float a = table.level (3, 0)[512 * i], b = table.level (4, 0)[512 * i];
        EXPECT_GT (cycle[(std::size_t) i], std::min (a, b)) << i;
        EXPECT_LT (cycle[(std::size_t) i], std::max (a, b)) << i;
        EXPECT_EQ (cycle[(std::size_t) i], halfway[i]) << i;
    }

    // Between samples of the last frame.
    const auto fine = table.preview (1.0f, 4096);
    const float* last = table.level (7, 0);
    EXPECT_GT (fine[1], std::min (last[0], last[1]));
    EXPECT_LT (fine[1], std::max (last[0], last[1]));
    EXPECT_EQ (fine[1], 0x1.aa547ep-6f);
}

TEST (Wavetable, LevelChoiceKeepsHarmonicsBelowTheNyquistMargin)
{
    struct Case { double frequency, rate, widening; int level; };
    // Doubling the sample rate drops one level, a widening of 3 raises one, and very high
    // frequencies clamp at level 10.
    const Case cases[] {
        { 10.0, 48000.0, 1.0, 0 },        // 0.48 of the top harmonic budget
        { 440.0, 48000.0, 1.0, 5 },       // 21.3 → needs 32
        { 440.0, 96000.0, 1.0, 4 },
        { 440.0, 48000.0, 3.0, 6 },       // FM widening
        { 20000.0, 48000.0, 1.0, 10 },
        { 1e6, 48000.0, 1.0, 10 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kivo::chooseLevel (c.frequency, c.rate, c.widening), c.level) << c.frequency << " Hz at " << c.rate;
}
