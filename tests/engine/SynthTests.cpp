/*
 * Drives a synth through the support rig's helpers and checks what it plays: pitch, exact
 * repeatability, which voice a new note takes, glide, the hand-over to a new runtime, the delay's
 * timing, the output ceiling and recovery from non-finite values. Each test calls noteOn, noteOff,
 * setRuntime or process and then looks either at voices by index or at the rendered output. Output
 * is measured by its peak, or by the power at one frequency.
 */
#include "engine/Synth.h"

#include "support/SynthRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace
{
constexpr float rate = 48000.0f;

// The attack is half a millisecond and the sustain is full, so a held note quickly settles at a
// steady level. An 18 kHz cutoff leaves most of the tone unfiltered.
kivo::Patch heldPatch()
{
    kivo::Patch p;
    p.aA = 0.0005f;
    p.aS = 1.0f;
    p.cutoff = 18000.0f;
    return p;
}

using kivo::test::Stereo;

/** In blocks of 512 frames, a common host buffer, unless a test asks for others. */
Stereo render (kivo::Synth& synth, int n, int block = 512) { return kivo::test::render (synth, n, block); }

std::unique_ptr<kivo::Synth> makeSynth (const kivo::Patch& patch, float sampleRate = rate)
{
    return kivo::test::synthPlaying (patch, sampleRate);
}

// Largest absolute sample from index `from` on. It is 0 for an empty vector or when `from` is past
// the end.
float peak (const std::vector<float>& x, std::size_t from = 0)
{
    float m = 0.0f;
    for (auto i = from; i < x.size(); ++i)
        m = std::max (m, std::abs (x[i]));
    return m;
}

// Unnormalised power of one DFT bin at any frequency, not just bin centres, so results are only
// meaningful compared with each other. It always assumes the file's 48 kHz rate.
double powerAt (const std::vector<float>& x, double frequency)
{
    double re = 0.0, im = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        const double w = 2.0 * std::numbers::pi * frequency * (double) n / rate;
        re += x[n] * std::cos (w);
        im += x[n] * std::sin (w);
    }
    return re * re + im * im;
}
} // namespace

// Each note's randomness is drawn from the synth's seed state, the note and the note counter, and a
// bounce replays it: the first notes of a fresh synth keep the values they were taken with.
TEST (Synth, NoteRandomnessOfAFreshSynthIsPinned)
{
    auto synth = makeSynth (heldPatch());
    synth->noteOn (60, 1.0f);
    synth->noteOn (64, 1.0f);
    EXPECT_EQ (synth->voice (0).noteRandom(), -0x1.d7e14cp-1f);
    EXPECT_EQ (synth->voice (1).noteRandom(), 0x1.0c5954p-2f);
}

TEST (Synth, PlaysTheNotePitch)
{
    auto synth = makeSynth (heldPatch());
    synth->noteOn (69, 1.0f);
    // Skips the first 0.1 s so the note's onset does not weigh in the measurement.
    render (*synth, 4800);
    const auto out = render (*synth, 24000).left;
    // 415.3 Hz and 466.2 Hz are the semitones either side of A4 (note 69, 440 Hz). A hundredfold
    // margin over both shows the energy sits on the played note.
    EXPECT_GT (powerAt (out, 440.0), 100.0 * powerAt (out, 415.3));
    EXPECT_GT (powerAt (out, 440.0), 100.0 * powerAt (out, 466.2));
}

TEST (Synth, TwinsFedTheSameCallsAreBitIdentical)
{
    auto p = heldPatch();
    p.unison = 3;
    p.noiseLevel = 0.3f;
    p.lfoShape = 2;
    p.numMods = 1;
    p.mod[0] = { 3, 3, 1.0f };
    p.delayMix = 0.3f;
    p.revMix = 0.3f;
    p.chorusMix = 0.4f;
    const auto runtime = kivo::buildRuntime (p);

    // Each call builds a fresh synth on the same shared runtime and plays the same notes in
    // 128-frame blocks. Any state kept between synths, or any difference in the runtime, would
    // make the two results differ.
    const auto perform = [&]
    {
        kivo::Synth synth;
        synth.prepare (rate);
        synth.setRuntime (runtime);
        std::vector<float> all;
        for (int step = 0; step < 40; ++step)
        {
            synth.noteOn (48 + (step * 7) % 24, 0.5f + 0.01f * (float) step);
            if (step % 3 == 0)
                synth.noteOff (48 + (step * 5) % 24);
            const auto out = render (synth, 300 + step, 128);
            all.insert (all.end(), out.left.begin(), out.left.end());
            all.insert (all.end(), out.right.begin(), out.right.end());
        }
        return all;
    };
    const auto a = perform();
    EXPECT_EQ (a, perform());
    // Guards against two identical results that are both silence.
    EXPECT_GT (peak (a), 0.01f);
}

TEST (Synth, SeventeenthNoteStealsTheOldestVoice)
{
    auto synth = makeSynth (heldPatch());
    // Rendering 64 samples after each note gives every voice a different age, with voice 0 the
    // oldest.
    for (int v = 0; v < 16; ++v)
    {
        synth->noteOn (40 + v, 1.0f);
        render (*synth, 64);
    }
    synth->noteOn (90, 1.0f);
    // The stolen voice only waits for the new note while it fades the old one, so it reports
    // pending.
    EXPECT_TRUE (synth->voice (0).isPending());
    EXPECT_EQ (synth->voice (0).heldNote(), 90);
    for (int v = 1; v < 16; ++v)
        EXPECT_FALSE (synth->voice (v).isPending());

    // Equal ages: the lowest index goes.
    auto same = makeSynth (heldPatch());
    // All sixteen notes start before any render, so every voice has the same age.
    for (int v = 0; v < 16; ++v)
        same->noteOn (40 + v, 1.0f);
    render (*same, 64);
    same->noteOn (90, 1.0f);
    EXPECT_EQ (same->voice (0).heldNote(), 90);
}

TEST (Synth, ReleasingVoiceIsStolenBeforeHeldOnes)
{
    auto synth = makeSynth (heldPatch());
    for (int v = 0; v < 16; ++v)
    {
        synth->noteOn (40 + v, 1.0f);
        render (*synth, 64);
    }
    synth->noteOff (55);     // the youngest voice, 15
    render (*synth, 64);
    synth->noteOn (90, 1.0f);
    // The releasing voice is taken even though voice 0 is older and still held.
    EXPECT_EQ (synth->voice (15).heldNote(), 90);
    EXPECT_TRUE (synth->voice (15).isPending());
    EXPECT_EQ (synth->voice (0).heldNote(), 40);
}

TEST (Synth, RepeatedNoteReusesItsVoiceAndANoteOffMarksThePendingNote)
{
    auto synth = makeSynth (heldPatch());
    synth->noteOn (60, 1.0f);
    render (*synth, 512);
    synth->noteOn (60, 1.0f);
    EXPECT_TRUE (synth->voice (0).isPending());
    // Voice 1 stays free, which shows the repeated note took its own voice back rather than a new
    // one.
    EXPECT_FALSE (synth->voice (1).isBusy());

    synth->noteOff (60);
    render (*synth, 512);
    EXPECT_FALSE (synth->voice (0).isPending());
    EXPECT_EQ (synth->voice (0).amplitudeEnvelope().stage, kivo::Envelope::releaseStage);
}

TEST (Synth, NoteStartedOnAVoiceWhoseFadeOutlivedItsSoundCancelsTheWaitingNote)
{
    auto p = heldPatch();
    p.aR = 0.002f;     // ends after about 120 samples, inside the 144-sample steal fade
    auto synth = makeSynth (p);
    synth->noteOn (60, 1.0f);
    render (*synth, 512);
    synth->noteOff (60);
    synth->noteOn (60, 1.0f);        // reuses the releasing voice: fade, then restart
    render (*synth, 130);
    // ASSERT stops here, because the rest of the test relies on this exact state: waiting for a
    // note on a voice that is already silent.
    ASSERT_TRUE (synth->voice (0).isPending());
    ASSERT_EQ (synth->voice (0).amplitudeEnvelope().stage, kivo::Envelope::idle);

    synth->noteOn (60, 0.5f);        // starts at once on the silent voice
    EXPECT_FALSE (synth->voice (0).isPending());
    render (*synth, 512);
    EXPECT_EQ (synth->voice (0).amplitudeEnvelope().stage, kivo::Envelope::sustainStage);
}

TEST (Synth, SecondNoteGlidesFromTheFirst)
{
    for (const float glide : { 0.0f, 0.1f })
    {
        auto p = heldPatch();
        p.glide = glide;
        auto synth = makeSynth (p);
        synth->noteOn (48, 1.0f);
        EXPECT_EQ (synth->voice (0).glidedPitch(), 48.0f);     // no previous note
        render (*synth, 64);
        synth->noteOn (60, 1.0f);
        const float dt = 16.0f / rate;
        // Voice 1 plays the second note because voice 0 still holds note 48. Worked example with
        // glide 0.1: 3·(16/48000)/0.1 = 0.01, so the expected pitch is 48 + 12·0.01 = 48.12. With
        // no glide the pitch jumps straight to 60.
        const float expected = glide > 0.0f ? 48.0f + 12.0f * std::min (3.0f * dt / glide, 1.0f) : 60.0f;
        EXPECT_FLOAT_EQ (synth->voice (1).glidedPitch(), expected) << "glide " << glide;
    }
}

TEST (Synth, NewRuntimeFadesTheVoicesButTailsRingOn)
{
    auto p = heldPatch();
    p.revMix = 0.6f;
    p.revSize = 1.0f;
    auto synth = makeSynth (p);
    for (const int note : { 48, 55, 60 })
        synth->noteOn (note, 1.0f);
    render (*synth, 9600);
    // Released notes end with the old sound (a held one would carry on in the new sound).
    for (const int note : { 48, 55, 60 })
        synth->noteOff (note);

    synth->setRuntime (kivo::buildRuntime (p));
    for (int v = 0; v < kivo::Synth::numVoices; ++v)
        EXPECT_EQ (synth->voice (v).isRetiring(), v < 3) << "voice " << v;
    // One sample past the hand-over fade, so every retiring voice has had time to finish.
    render (*synth, (int) (kivo::Voice::handOverFadeSeconds * rate) + 1);
    for (int v = 0; v < kivo::Synth::numVoices; ++v)
        EXPECT_FALSE (synth->voice (v).isBusy()) << "voice " << v;
    // Only the second half of the window is measured, so what is heard there is the reverb tail,
    // not the voices.
    EXPECT_GT (peak (render (*synth, 4800).left, 2400), 1e-3f);

    // Without a runtime: silence, and the tail waits frozen until one comes back.
    synth->setRuntime (nullptr);
    synth->noteOn (60, 1.0f);
    // With no runtime the output is exactly zero, even after a noteOn.
    EXPECT_EQ (peak (render (*synth, 4800).left), 0.0f);
    synth->setRuntime (kivo::buildRuntime (p));
    EXPECT_GT (peak (render (*synth, 2400).left), 1e-3f);
}

TEST (Synth, EmptyBlocksStillAgeTheVoices)
{
    auto synth = makeSynth (heldPatch());
    synth->noteOn (60, 1.0f);
    float dummy = 0.0f;
    // Both a zero and a negative frame count still age the voice, which gives an age of 2. Neither
    // call writes to the buffer.
    synth->process (&dummy, &dummy, 0);
    synth->process (&dummy, &dummy, -4);
    EXPECT_EQ (synth->voice (0).getAge(), 2);
    EXPECT_EQ (dummy, 0.0f);
}

TEST (Synth, InsertSlotsRunTheEffectsTheyName)
{
    auto p = heldPatch();
    p.aS = 0.0f;
    p.aD = 0.05f;
    p.delayMix = 1.0f;
    p.delayDiv = 4;     // a sixteenth at 122 BPM: 0.123 s
    p.tapeDrive = 0.0f;
    const auto tailAfterNote = [&] (std::array<int, 3> fx)
    {
        p.fx = fx;
        auto synth = makeSynth (p);
        synth->noteOn (60, 1.0f);
        // The peak is taken over the second quarter second, long after the 50 ms decay, so only an
        // effect's tail can still sound. The delay mix alone is not enough; the tail appears only
        // when the slots name the effect.
        return peak (render (*synth, 24000).left, 12000);
    };
    EXPECT_LT (tailAfterNote ({ 0, 0, 0 }), 1e-3f);
    EXPECT_GT (tailAfterNote ({ 2, 2, 2 }), 1e-3f);
}

TEST (Synth, DelayEchoesAtTheTempoDivision)
{
    struct Case { float bpm; int division; int delaySamples; };
    // Worked example for the quarter at 120 BPM: 0.5 s × 48000 = 24000 samples. For the sixteenth
    // at 140 BPM: 60/140/4 s × 48000 = 5142.86, so 5142 samples.
    const Case cases[] {
        { 122.0f, 1, 17704 },       // dotted eighth: 0.369 s
        { 120.0f, 2, 24000 },       // quarter
        { 140.0f, 4, 5142 },        // sixteenth
        { 10.0f, 2, 120004 },       // six seconds, held at the line length
    };
    for (const auto& c : cases)
    {
        auto p = heldPatch();
        p.aD = 0.001f;
        p.aS = 0.0f;                // a click of a few dozen samples
        p.delayMix = 1.0f;
        p.delayFb = 0.0f;
        p.delayDiv = c.division;
        p.tapeWow = 0.0f;
        p.tapeDrive = 0.0f;
        auto synth = makeSynth (p);
        synth->bpm = c.bpm;
        synth->noteOn (72, 1.0f);
        // Renders 2000 samples past the expected echo so the echo falls inside the buffer.
        const auto out = render (*synth, c.delaySamples + 2000).left;

        const auto loudest = [&] (std::size_t from, std::size_t to)
        {
            std::size_t at = from;
            for (auto i = from; i < to; ++i)
                if (std::abs (out[i]) > std::abs (out[at]))
                    at = i;
            return at;
        };
        const auto click = loudest (0, 500);
        // The search starts at sample 1000, after the click has died away, so the click itself
        // cannot be mistaken for the echo. Three samples of tolerance are allowed.
        const auto echo = loudest (1000, out.size());
        EXPECT_NEAR ((double) (echo - click), c.delaySamples, 3.0) << c.bpm << " BPM, division " << c.division;
    }
}

TEST (Synth, OutputNeverExceedsTheCeiling)
{
    auto p = heldPatch();
    p.outGain = 12.0f;
    p.unison = 5;
    p.subLevel = 1.0f;
    p.noiseLevel = 1.0f;
    p.driveMix = 1.0f;
    p.driveAmt = 1.0f;
    p.revMix = 1.0f;
    auto synth = makeSynth (p);
    for (int note = 30; note < 46; ++note)
        synth->noteOn (note, 1.0f);
    const auto out = render (*synth, 9600);
    EXPECT_LE (peak (out.left), 0.98f);
    EXPECT_LE (peak (out.right), 0.98f);
    // The lower bound shows the output actually reaches the ceiling, not merely that it stays
    // quiet.
    EXPECT_GT (peak (out.left), 0.97f);
}

TEST (Synth, RecoversAfterANonFiniteValue)
{
    // A value the voice cannot turn into sound, with every effect after it switched on, so the
    // non-finite value reaches the chorus, delay, tape, reverb and DC blocker.
    auto broken = heldPatch();
    // A NaN resonance feeds a non-finite value into the voice.
    broken.reso = NAN;
    broken.chorusMix = 0.5f;
    broken.delayMix = 0.5f;
    broken.revMix = 0.5f;
    broken.tapeDrive = 0.5f;
    auto synth = makeSynth (broken);
    synth->noteOn (60, 1.0f);
    const auto faulty = render (*synth, 2048);
    EXPECT_GT (synth->outputFaults(), 0u);
    EXPECT_EQ (peak (faulty.left), 0.0f);

    auto healthy = broken;
    healthy.reso = 0.2f;
    synth->setRuntime (kivo::buildRuntime (healthy));
    // The fault count is taken after the healthy runtime is installed, so any rise would come from
    // the healthy patch alone.
    const auto faults = synth->outputFaults();
    synth->noteOn (60, 1.0f);
    const auto out = render (*synth, 9600);
    EXPECT_EQ (synth->outputFaults(), faults);
    // Measured after 0.1 s, which shows real sound has returned through the effect chain.
    EXPECT_GT (peak (out.left, 4800), 0.05f);
}
