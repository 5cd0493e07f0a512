#include "engine/Envelope.h"
#include "engine/Fft.h"
#include "engine/StateVariableFilter.h"
#include "engine/Voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace
{
constexpr float rate = 48000.0f;

kivo::Patch sustainedPatch()
{
    kivo::Patch p;
    p.aA = 0.0005f;
    p.aS = 1.0f;
    p.cutoff = 18000.0f;
    p.reso = 0.0f;
    p.tapeDrive = 0.0f;
    return p;
}

/** One voice playing a runtime of its own. */
struct VoiceRig
{
    explicit VoiceRig (const kivo::Patch& patch, float sampleRate = rate) : runtime (kivo::buildRuntime (patch))
    {
        voice.prepare (sampleRate);
    }

    void start (int note, float velocity = 1.0f, std::uint64_t seed = 99) { voice.start (runtime.get(), note, velocity, seed, -1.0f); }

    /** Renders n samples in one call; returns the left channel (right in `right`). */
    std::vector<float> render (int n)
    {
        std::vector<float> left ((std::size_t) n, 0.0f);
        right.assign ((std::size_t) n, 0.0f);
        voice.render (left.data(), right.data(), n);
        return left;
    }

    std::shared_ptr<const kivo::PatchRuntime> runtime;
    kivo::Voice voice;
    std::vector<float> right;
};

int stepsUntil (kivo::Envelope& e, int stage, int limit = 1000000)
{
    for (int n = 1; n <= limit; ++n)
    {
        e.step();
        if (e.stage == stage)
            return n;
    }
    return -1;
}

kivo::Envelope envelopeAt (float rateHz)
{
    kivo::Envelope e;
    e.sampleRate = rateHz;
    return e;
}
} // namespace

TEST (Envelope, AttackReachesOneAfterTheAttackTime)
{
    auto e = envelopeAt (rate);
    e.start (0.01f, 0.1f, 0.5f, 0.2f);
    EXPECT_NEAR (stepsUntil (e, kivo::Envelope::decayStage), 480, 2);

    // A restarted attack climbs from where the level is, so it arrives sooner.
    auto restarted = envelopeAt (rate);
    restarted.level = 0.5f;
    restarted.start (0.01f, 0.1f, 0.5f, 0.2f);
    EXPECT_LT (stepsUntil (restarted, kivo::Envelope::decayStage), 400);
}

TEST (Envelope, DecayEndsTheNoteOnlyWithoutSustain)
{
    auto silentSustain = envelopeAt (rate);
    silentSustain.start (0.0005f, 0.1f, 0.0f, 0.2f);
    stepsUntil (silentSustain, kivo::Envelope::decayStage);
    // Falls by 10000 over the decay time, then ends.
    EXPECT_NEAR (stepsUntil (silentSustain, kivo::Envelope::idle), 4800, 3);
    EXPECT_EQ (silentSustain.level, 0.0f);

    auto held = envelopeAt (rate);
    held.start (0.0005f, 0.1f, 0.5f, 0.2f);
    for (int n = 0; n < 48000; ++n)
        held.step();
    EXPECT_EQ (held.stage, kivo::Envelope::sustainStage);
    EXPECT_EQ (held.level, 0.5f);
}

TEST (Envelope, ReleaseFallsTenThousandfoldOverTheReleaseTime)
{
    auto e = envelopeAt (rate);
    e.start (0.0005f, 0.1f, 1.0f, 0.2f);
    stepsUntil (e, kivo::Envelope::sustainStage);
    e.noteOff();
    // From 1 down to the 0.00001 floor: 1.25 release times.
    EXPECT_NEAR (stepsUntil (e, kivo::Envelope::idle), 12000, 3);
}

TEST (StateVariableFilter, BandPassHasUnityGainAtCutoffAndHighPassAt20HzIsTransparent)
{
    const auto amplitude = [] (float frequency, float damping, int type)
    {
        kivo::SvfCoefficients c;
        c.set (type == 1 ? 1000.0f : 20.0f, damping, rate);
        using Lanes = kivo::SvfBank::Lanes;
        const kivo::SvfBank::Coefficients lanes { Lanes {} + c.k, Lanes {} + c.a1, Lanes {} + c.a2, Lanes {} + c.a3 };
        kivo::SvfBank s;
        float peak = 0.0f;
        for (int n = 0; n < 48000; ++n)
        {
            const float x = (float) std::sin (2.0 * std::numbers::pi * frequency * n / rate);
            const auto out = s.step (Lanes {} + x, lanes);
            const float y = type == 1 ? c.k * out.band[0] : x - c.k * out.band[0] - out.low[0];
            if (n > 24000)
                peak = std::max (peak, std::abs (y));
        }
        return peak;
    };
    for (const float damping : { 0.138f, 1.0f, 2.0f })
        EXPECT_NEAR (amplitude (1000.0f, damping, 1), 1.0f, 0.005f) << "damping " << damping;
    EXPECT_NEAR (amplitude (1000.0f, 1.6f, 2), 1.0f, 0.002f);
}

TEST (Voice, IdleVoiceLeavesTheMixUntouched)
{
    VoiceRig rig (sustainedPatch());
    std::vector<float> left (64, 0.25f), right (64, 0.25f);
    rig.voice.render (left.data(), right.data(), 64);
    EXPECT_EQ (left, std::vector<float> (64, 0.25f));
    EXPECT_EQ (rig.voice.getAge(), 0);
}

TEST (Voice, CrusherHoldsTheFirstPairForItsPeriod)
{
    struct Case { float crush; int silentSamples; };
    for (const auto& c : { Case { 0.0f, 0 }, Case { 0.1f, 1 }, Case { 0.25f, 3 }, Case { 0.35f, 4 } })
    {
        auto p = sustainedPatch();
        p.crushAmt = c.crush;
        VoiceRig rig (p);
        rig.start (60);
        const auto out = rig.render (16);
        for (int n = 0; n < c.silentSamples; ++n)
            EXPECT_EQ (out[(std::size_t) n], 0.0f) << "crush " << c.crush << " sample " << n;
        EXPECT_NE (out[(std::size_t) c.silentSamples], 0.0f) << "crush " << c.crush;
    }
}

// The first render version counts the crusher's hold in samples, so a project sounded coarser at 48 kHz
// than at 192 kHz; from version 2 the hold lasts as long as it does at 48 kHz, at every rate. The first
// pair held is silence, so the hold is the count of silent samples at a note's start.
TEST (Voice, FromRenderVersionTwoTheCrusherHoldsForATime)
{
    struct Case
    {
        int render;
        float rate;
        int silentSamples;
    };
    const Case cases[] {
        { 1, 48000.0f, 4 }, { 2, 48000.0f, 4 },       // unchanged at 48 kHz
        { 1, 96000.0f, 4 }, { 1, 192000.0f, 4 },      // the first version keeps its sound
        { 2, 96000.0f, 8 }, { 2, 192000.0f, 17 }, { 2, 44100.0f, 4 },
    };
    for (const auto& c : cases)
    {
        auto p = sustainedPatch();
        p.crushAmt = 0.35f;
        p.render = c.render;
        VoiceRig rig (p, c.rate);
        rig.start (60);
        const auto out = rig.render (32);
        const auto firstSound = std::find_if (out.begin(), out.end(), [] (float x) { return x != 0.0f; }) - out.begin();
        EXPECT_EQ (firstSound, c.silentSamples) << "render " << c.render << " at " << c.rate << " Hz";
    }
}

namespace
{

/** The share of the energy, in dB, that lies more than 8 bins from every multiple of `spacing` Hz:
    what folded back from above half the rate. Blackman-Harris windowed, 65,536 samples. */
double foldedBackDb (const std::vector<float>& signal, float sampleRate, double spacing)
{
    constexpr int size = 1 << 16;
    constexpr int guardBins = 8;
    std::vector<std::complex<double>> bins (size);
    for (int n = 0; n < size; ++n)
    {
        const double t = 2.0 * std::numbers::pi * n / (size - 1);
        const double window = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
        bins[(std::size_t) n] = signal[(std::size_t) n] * window;
    }
    kivo::fft (bins, false);
    const double binHz = sampleRate / size;
    double total = 0.0, folded = 0.0;
    for (int k = 1; k < size / 2; ++k)
    {
        const double energy = std::norm (bins[(std::size_t) k]);
        const double harmonic = std::round (k * binHz / spacing) * spacing;
        total += energy;
        if (std::abs (k * binHz - harmonic) > guardBins * binHz)
            folded += energy;
    }
    return 10.0 * std::log10 (folded / total + 1e-30);
}

} // namespace

// Phase modulation puts sidebands at the modulator's steps around every harmonic. The first render
// version picked oscillator A's table for the harmonics' own swing only, so at high notes the sidebands
// beyond its top harmonic folded back as a fizz; from version 2 the table leaves room for them.
TEST (Voice, FromRenderVersionTwoTheFmSidebandsNoLongerFoldBack)
{
    constexpr int note = 96;
    const double f0 = 440.0 * std::exp2 ((note - 69) / 12.0);
    double foldedDb[3] {};
    for (const int render : { 1, 2 })
    {
        auto p = sustainedPatch();
        p.fmAmt = 1.0f;
        p.fmRatio = 3.5f;
        p.render = render;
        VoiceRig rig (p);
        rig.start (note, 100.0f / 127.0f);
        rig.render ((int) (0.6f * rate));  // past the FM depth's fall
        const auto held = rig.render (1 << 16);
        foldedDb[render] = foldedBackDb (held, rate, f0 / 2.0);    // the ratio is n.5: sidebands fall between harmonics
    }
    EXPECT_GT (foldedDb[1], -50.0) << "the fault this guards against is no longer measured";
    EXPECT_LT (foldedDb[2], -80.0);
}

TEST (Voice, CombDelaysBySampleRateOverItsPitch)
{
    struct Case { float ratio; int firstSound; };
    for (const auto& c : { Case { 1.0f, 109 }, Case { 2.0f, 54 }, Case { 0.25f, 436 } })   // 48000 / (440 × ratio)
    {
        auto p = sustainedPatch();
        p.combMix = 1.0f;
        p.combFb = 0.0f;
        p.combRatio = c.ratio;
        VoiceRig rig (p);
        rig.start (69);
        const auto out = rig.render (600);
        const auto first = std::find_if (out.begin(), out.end(), [] (float v) { return v != 0.0f; }) - out.begin();
        EXPECT_EQ (first, c.firstSound) << "ratio " << c.ratio;
    }
}

TEST (Voice, UnisonSpreadsAcrossTheStereoField)
{
    struct Case { int unison; float width; bool centred; };
    for (const auto& c : { Case { 1, 1.0f, true }, Case { 3, 0.0f, true }, Case { 3, 1.0f, false }, Case { 5, 0.5f, false } })
    {
        auto p = sustainedPatch();
        p.unison = c.unison;
        p.unisonWidth = c.width;
        p.unisonDetune = 20.0f;
        VoiceRig rig (p);
        rig.start (60);
        const auto left = rig.render (2048);
        EXPECT_EQ (left == rig.right, c.centred) << "unison " << c.unison << " width " << c.width;
    }
}

TEST (Voice, ModulationSlotsActOnlyWhenCounted)
{
    // Velocity to amplitude at -4: the gain factor stops at 0 instead of turning the signal over.
    for (const int numMods : { 0, 1 })
    {
        auto p = sustainedPatch();
        p.numMods = numMods;
        p.mod[0] = { 2, 4, -4.0f };
        VoiceRig rig (p);
        rig.start (60, 1.0f);
        const auto out = rig.render (1024);
        const float peak = std::abs (*std::max_element (out.begin(), out.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }));
        if (numMods == 0)
            EXPECT_GT (peak, 0.1f);
        else
            EXPECT_EQ (peak, 0.0f);
    }
}

TEST (Voice, StealFadesOutOverThreeMillisecondsThenWaitsForTheNextBlock)
{
    VoiceRig rig (sustainedPatch());
    rig.start (60);
    const auto before = rig.render (2048);
    const float peak = std::abs (*std::max_element (before.begin(), before.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }));
    const int age = rig.voice.getAge();

    rig.voice.steal (rig.runtime.get(), 72, 1.0f, 5, 60.0f);
    EXPECT_TRUE (rig.voice.isPending());
    const auto block = rig.render (512);

    int lastSound = -1;
    for (int n = 0; n < 512; ++n)
    {
        const float fade = 1.0f - (float) (n + 1) / 144.0f;
        EXPECT_LE (std::abs (block[(std::size_t) n]), peak * (std::max (fade, 0.0f) + 1e-5f)) << "sample " << n;
        if (block[(std::size_t) n] != 0.0f)
            lastSound = n;
    }
    EXPECT_GE (lastSound, 140);
    EXPECT_LE (lastSound, 144);
    EXPECT_FALSE (rig.voice.isPending());
    EXPECT_EQ (rig.voice.heldNote(), 72);
    EXPECT_EQ (rig.voice.getAge(), age);    // the cut-short call does not count

    const auto next = rig.render (256);
    EXPECT_TRUE (std::any_of (next.begin(), next.end(), [] (float v) { return v != 0.0f; }));
}

TEST (Voice, ReleaseDuringTheFadeReleasesTheNewNoteAsItStarts)
{
    VoiceRig rig (sustainedPatch());
    rig.start (60);
    rig.render (512);
    rig.voice.steal (rig.runtime.get(), 64, 1.0f, 5, 60.0f);
    rig.voice.release();
    rig.render (512);
    EXPECT_EQ (rig.voice.heldNote(), 64);
    EXPECT_EQ (rig.voice.amplitudeEnvelope().stage, kivo::Envelope::releaseStage);
}
