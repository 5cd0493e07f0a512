/*
 * Tests the sound analysis helpers. analysisNoteFor picks the note and the held and total lengths
 * for each category. measureSound turns a mono buffer into SoundFeatures, and distance weighs
 * differences between feature sets. analyze renders a patch and measures it, optionally reusing
 * AnalysisTables. Synthetic sines and noise at 48 kHz give results that can be worked out by hand.
 */
#include "generator/SoundAnalysis.h"
#include "generator/SoundGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace kivo;

namespace
{
    constexpr float sr = 48000.0f;

    std::vector<float> sine (double hz, int samples, double amplitude = 0.5)
    {
        std::vector<float> x ((std::size_t) samples);
        for (int i = 0; i < samples; ++i)
            x[(std::size_t) i] = (float) (amplitude * std::sin (2.0 * std::numbers::pi * hz * i / sr));
        return x;
    }

    // These bounds must hold for any valid measurement: no band below -48 dB, flatness at most 1,
    // and drift within ±3 octaves.
    void expectWithinLimits (const SoundFeatures& f)
    {
        for (const float band : f.bands)
            EXPECT_GE (band, -48.0f);
        EXPECT_LE (f.flatness, 1.0f);
        EXPECT_GE (f.centroidDrift, -3.0f);
        EXPECT_LE (f.centroidDrift, 3.0f);
    }
}

TEST (SoundAnalysis, NoteAndHoldFollowTheCategory)
{
    struct Case { int category, note, held, total; };
    // At 48 kHz, each total is the held length plus 48000 samples (one second). For example, a
    // stab holds 12000 samples (0.25 s) and runs for 60000. The unknown category 9 gets the same
    // values as stab.
    const Case cases[] = {
        { stab, 60, 12000, 60000 }, { bass, 36, 14400, 62400 }, { sequence, 60, 9600, 57600 },
        { atmos, 60, 76800, 124800 }, { 9, 60, 12000, 60000 },
    };
    for (const auto& c : cases)
    {
        const auto a = analysisNoteFor (c.category, sr);
        EXPECT_EQ (a.note, c.note) << c.category;
        EXPECT_EQ (a.heldSamples, c.held) << c.category;
        EXPECT_EQ (a.totalSamples, c.total) << c.category;
    }
}

TEST (SoundAnalysis, SineIsMeasuredWhereItSounds)
{
    const auto f = measureSound (sine (1000.0, 60000), 60, sr);
    ASSERT_TRUE (f.valid);
    // logCentroid and logRolloff are log2 of a frequency in Hz, so exp2 recovers about 1000 Hz.
    EXPECT_NEAR (std::exp2 (f.logCentroid), 1000.0, 15.0);
    EXPECT_NEAR (std::exp2 (f.logRolloff), 1000.0, 15.0);
    EXPECT_NEAR (f.level, 0.5f / std::sqrt (2.0f), 1e-3f);
    EXPECT_NEAR (f.centroidDrift, 0.0f, 0.01f);
    EXPECT_LT (f.flatness, 0.1f);
    // Note 60 puts band 0 below 185 Hz; 1000 Hz lies in band 2 (740 to 1480 Hz).
    EXPECT_GT (f.bands[2], -0.1f);
    EXPECT_LT (f.bands[5], -30.0f);
    expectWithinLimits (f);
}

TEST (SoundAnalysis, DecayAndPeakComeFromTheEnvelope)
{
    // Rises over 50 ms, then falls by a factor of ten every 0.2 s.
    std::vector<float> x = sine (800.0, 60000);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / sr;
        // The gain rises linearly to 1 at 50 ms, then falls as 10^(-(t - 0.05)/0.2). At 0.25 s it
        // is down to 0.1, so decayTime measures the time for a 20 dB fall.
        x[i] *= (float) (t < 0.05 ? t / 0.05 : std::pow (10.0, -(t - 0.05) / 0.2));
    }
    const auto f = measureSound (x, 60, sr);
    ASSERT_TRUE (f.valid);
    EXPECT_NEAR (f.peakTime, 0.05f, 0.011f);
    EXPECT_NEAR (f.decayTime, 0.2f, 0.021f);
    expectWithinLimits (f);
}

TEST (SoundAnalysis, BrighteningIsMeasuredAsDrift)
{
    // 500 Hz, then 4000 Hz from 0.3 s: three octaves up, at the clamp.
    auto x = sine (500.0, 60000);
    const auto bright = sine (4000.0, 60000);
    // Sample 14400 is 0.3 s at 48 kHz, and 4000/500 = 8 is log2(8) = 3 octaves, the largest drift
    // allowed.
    std::copy (bright.begin() + 14400, bright.end(), x.begin() + 14400);
    const auto f = measureSound (x, 60, sr);
    ASSERT_TRUE (f.valid);
    EXPECT_GT (f.centroidDrift, 2.5f);
    EXPECT_LE (f.centroidDrift, 3.0f);
}

TEST (SoundAnalysis, DriftIsZeroWhenTheLaterWindowRunsPastTheEnd)
{
    // The later window would start 80 ms after the attack window: 3840 + 4096 samples > 6000.
    const auto f = measureSound (sine (500.0, 6000), 60, sr);
    ASSERT_TRUE (f.valid);
    // A buffer too short for the later window is still valid; only its drift is reported as 0.
    EXPECT_EQ (f.centroidDrift, 0.0f);
}

TEST (SoundAnalysis, NoiseIsFlat)
{
    Rng rng (1);
    std::vector<float> x (60000);
    for (auto& s : x)
        s = rng.range (-0.5f, 0.5f);
    const auto f = measureSound (x, 60, sr);
    ASSERT_TRUE (f.valid);
    EXPECT_GT (f.flatness, 0.6f);
    expectWithinLimits (f);
}

TEST (SoundAnalysis, UnusableSignalsAreInvalid)
{
    struct Case { const char* what; std::vector<float> signal; };
    const Case cases[] = {
        { "silence", std::vector<float> (60000, 0.0f) },
        { "below the silence level", sine (440.0, 60000, 1e-6) },
        { "shorter than a frame", sine (440.0, 479) },
        { "empty", {} },
    };
    for (const auto& c : cases)
        EXPECT_FALSE (measureSound (c.signal, 60, sr).valid) << c.what;
}

TEST (SoundAnalysis, DistanceWeighsEachDifference)
{
    SoundFeatures a;
    EXPECT_EQ (a.distance (a), 0.0f);

    auto b = a;
    b.logCentroid = 1.0f;
    // Only logCentroid differs, by 1, and the distance is 1, so centroid counts one per octave.
    EXPECT_EQ (a.distance (b), 1.0f);

    auto c = a;
    c.bands.fill (12.0f);     // a mean difference of 12 dB counts 1
    c.level = 5.0f;           // level takes no part
    EXPECT_FLOAT_EQ (a.distance (c), 1.0f);

    auto d = a;
    d.logRolloff = 2.0f;      // 0.5 per octave
    d.flatness = 0.4f;        // 1.5 per unit
    d.centroidDrift = 1.0f;   // 0.6 per octave
    // The weighted differences are 2 × 0.5 = 1, 0.4 × 1.5 = 0.6 and 1 × 0.6 = 0.6. They combine as
    // the square root of the sum of their squares.
    EXPECT_FLOAT_EQ (a.distance (d), std::sqrt (1.0f + 0.36f + 0.36f));

    auto e = a;
    e.peakTime = 0.062f;      // 0.25 per doubling of (peak + 2 ms): five doublings
    e.decayTime = 0.14f;      // 0.5 per doubling of (decay + 20 ms): three doublings
    // For peak, (0.062 + 0.002)/0.002 = 32, five doublings × 0.25 = 1.25. For decay, (0.14 +
    // 0.02)/0.02 = 8, three doublings × 0.5 = 1.5.
    EXPECT_FLOAT_EQ (a.distance (e), std::sqrt (1.25f * 1.25f + 1.5f * 1.5f));
}

TEST (SoundAnalysis, RenderedPatchesAreMeasuredReproducibly)
{
    const SoundGenerator generator (UserKey::fromString ("analysis"));
    for (int category = 0; category < 4; ++category)
    {
        const auto p = generator.candidate (generator.makeCode (0), category, deep, 0u, 0);
        const auto f = analyze (p, sr);
        EXPECT_TRUE (f.valid) << category;
        // Two analyses of the same patch must give equal features, so rendering and measuring keep
        // no state between calls.
        EXPECT_EQ (f, analyze (p, sr)) << category;
        expectWithinLimits (f);
    }

    // Re-measuring at another level reuses the wavetables and must measure exactly as a fresh build.
    auto levelled = generator.candidate (generator.makeCode (1), stab, raw, 0u, 0);
    AnalysisTables tables;
    analyze (levelled, sr, tables);
    const auto built = tables;
    levelled.outGain = 3.0f;
    // Only outGain changed, so the tables built by the first call must be reused unchanged and
    // give the same result as a fresh build.
    EXPECT_EQ (analyze (levelled, sr, tables), analyze (levelled, sr));
    EXPECT_EQ (tables, built);
    levelled.wb.fh += 1.0f;
    analyze (levelled, sr, tables);
    EXPECT_NE (tables, built) << "other oscillators need their own tables";

    auto silent = generator.candidate (generator.makeCode (0), stab, deep, 0u, 0);
    silent.outGain = 0.0f;
    // With zero output gain the render is silent, and silence is invalid, as in the buffer cases
    // above.
    EXPECT_FALSE (analyze (silent, sr).valid);
}
