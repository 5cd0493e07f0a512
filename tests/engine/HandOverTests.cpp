// A new sound replaces the current one while the player holds notes: the old voices must fade out
// with the sound they started with, new notes must already play the new sound, and the replaced
// runtime must stay alive exactly as long as a voice reads it.

#include "engine/Synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr float rate = 48000.0f;
constexpr int fadeSamples = (int) (kivo::Voice::handOverFadeSeconds * rate);
constexpr int chord[] { 48, 55, 60 };

/** A bright sustained sound through dry effects: what is left after the hand-over is the fade alone. */
kivo::Patch heldPatch()
{
    kivo::Patch p;
    p.wa.tA = 1;
    p.aA = 0.005f;
    p.aS = 1.0f;
    p.aR = 0.3f;
    p.cutoff = 3000.0f;
    p.tapeDrive = 0.0f;
    return p;
}

struct Stereo
{
    std::vector<float> left, right;

    void append (const Stereo& more)
    {
        left.insert (left.end(), more.left.begin(), more.left.end());
        right.insert (right.end(), more.right.begin(), more.right.end());
    }
};

Stereo render (kivo::Synth& synth, int n, int block = 128)
{
    Stereo out { std::vector<float> ((std::size_t) n), std::vector<float> ((std::size_t) n) };
    for (int start = 0; start < n; start += block)
        synth.process (out.left.data() + start, out.right.data() + start, std::min (block, n - start));
    return out;
}

/** Largest sample-to-sample change in [from, to) of either channel. */
float largestStep (const Stereo& x, std::size_t from, std::size_t to)
{
    float m = 0.0f;
    for (const auto* channel : { &x.left, &x.right })
        for (auto i = std::max<std::size_t> (from, 1); i < std::min (to, channel->size()); ++i)
            m = std::max (m, std::abs ((*channel)[i] - (*channel)[i - 1]));
    return m;
}

float peak (const Stereo& x, std::size_t from, std::size_t to)
{
    float m = 0.0f;
    for (const auto* channel : { &x.left, &x.right })
        for (auto i = from; i < std::min (to, channel->size()); ++i)
            m = std::max (m, std::abs ((*channel)[i]));
    return m;
}

float rms (const Stereo& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (const auto* channel : { &x.left, &x.right })
        for (auto i = from; i < to; ++i)
            sum += (double) (*channel)[i] * (*channel)[i];
    return (float) std::sqrt (sum / (2.0 * (double) (to - from)));
}

std::unique_ptr<kivo::Synth> synthPlaying (std::shared_ptr<const kivo::PatchRuntime> runtime)
{
    auto synth = std::make_unique<kivo::Synth>();
    synth->prepare (rate);
    synth->setRuntime (std::move (runtime));
    for (const int note : chord)
        synth->noteOn (note, 0.9f);
    return synth;
}
} // namespace

TEST (HandOver, HeldChordFadesWithoutAStepLargerThanItsOwn)
{
    // The master settings change with the sound too: a louder output gain, effects switched on or
    // off and a different drive would each step the output if they changed at once.
    struct Case
    {
        const char* name;
        void (*change) (kivo::Patch&);
    };
    const Case cases[] {
        { "same settings", [] (kivo::Patch&) {} },
        { "output gain x4", [] (kivo::Patch& p) { p.outGain = 4.0f; } },
        { "output gain /4, reverb", [] (kivo::Patch& p) { p.outGain = 0.25f; p.revMix = 0.5f; } },
        { "drive, chorus and delay", [] (kivo::Patch& p) { p.driveMix = 0.8f; p.driveAmt = 0.7f; p.chorusMix = 0.5f;
                                                           p.delayMix = 0.5f; p.tapeDrive = 0.6f; } },
    };
    for (const auto& c : cases)
    {
        auto next = heldPatch();
        next.wa.tA = 3;
        c.change (next);
        auto synth = synthPlaying (kivo::buildRuntime (heldPatch()));

        auto out = render (*synth, 24000);
        const auto handOver = out.left.size();
        synth->setRuntime (kivo::buildRuntime (next));
        out.append (render (*synth, 9600));

        const float before = largestStep (out, handOver - 12000, handOver);
        ASSERT_GT (before, 0.001f) << c.name;
        EXPECT_LE (largestStep (out, handOver, handOver + 2 * fadeSamples), before) << c.name;
    }
}

TEST (HandOver, ChoicesThatCannotGlideChangeWithoutAStep)
{
    // An echo time and the order of the inserts cannot move a little at a time, and an echo that
    // comes in must not start from what its line held before. A dark held chord, whose own steps are small, shows any jump they make
    // while the old voices fade and the chain glides, and for a while after.
    struct Case
    {
        const char* name;
        void (*from) (kivo::Patch&);
        void (*to) (kivo::Patch&);
    };
    const auto echo = [] (kivo::Patch& p) { p.delayMix = 0.5f; p.delayFb = 0.6f; };
    const Case cases[] {
        { "echo time halves", [] (kivo::Patch& p) { p.delayMix = 0.5f; p.delayFb = 0.6f; p.delayDiv = 2; },
          [] (kivo::Patch& p) { p.delayMix = 0.5f; p.delayFb = 0.6f; p.delayDiv = 0; } },
        { "inserts reversed", [] (kivo::Patch& p) { p.driveMix = 0.6f; p.driveAmt = 0.3f; p.chorusMix = 0.6f; p.delayMix = 0.4f; p.fx = { 0, 1, 2 }; },
          [] (kivo::Patch& p) { p.driveMix = 0.6f; p.driveAmt = 0.3f; p.chorusMix = 0.6f; p.delayMix = 0.4f; p.fx = { 2, 1, 0 }; } },
        { "echo brought in", [] (kivo::Patch&) {}, echo },
    };
    for (const auto& c : cases)
    {
        auto dark = heldPatch();
        dark.cutoff = 120.0f;
        dark.outGain = 2.0f;
        auto from = dark, to = dark;
        c.from (from);
        c.to (to);
        // The new chain shapes the tails in its own way: its steps on the chord are as fair a mark as
        // the old one's.
        const auto ownStep = [] (const kivo::Patch& p)
        {
            const auto held = render (*synthPlaying (kivo::buildRuntime (p)), 36000);
            return largestStep (held, 12000, held.left.size());
        };
        auto synth = synthPlaying (kivo::buildRuntime (from));
        auto out = render (*synth, 36000);
        const auto handOver = out.left.size();
        synth->setRuntime (kivo::buildRuntime (to));
        out.append (render (*synth, 24000));

        const float mark = std::max (ownStep (from), ownStep (to));
        ASSERT_GT (mark, 0.001f) << c.name;
        EXPECT_LE (largestStep (out, handOver, out.left.size()), mark) << c.name;
    }
}

TEST (HandOver, AnEffectThatComesBackStartsFromSilence)
{
    // A chord rings into the echo of one sound; the next sound has no echo, the one after has it
    // again. What the echo held when it stopped belongs to a sound long gone and must not come back.
    auto wet = heldPatch();
    wet.delayMix = 0.6f;
    wet.delayFb = 0.7f;
    wet.chorusMix = 0.5f;
    wet.revMix = 0.5f;
    wet.tapeDrive = 0.5f;
    auto synth = synthPlaying (kivo::buildRuntime (wet));
    render (*synth, 24000);
    synth->setRuntime (kivo::buildRuntime (heldPatch()));
    for (const int note : chord)
        synth->noteOff (note);
    render (*synth, 48000);

    synth->setRuntime (kivo::buildRuntime (wet));
    const auto out = render (*synth, 96000);
    // Only the output's DC blocker still lets go of the fade, far below anything audible.
    EXPECT_LT (peak (out, 0, out.left.size()), 1e-6f);
}

TEST (HandOver, OldSoundIsGoneWithinTheFade)
{
    auto synth = synthPlaying (kivo::buildRuntime (heldPatch()));
    auto out = render (*synth, 24000);
    const auto handOver = out.left.size();
    const float level = rms (out, handOver - 4800, handOver);
    ASSERT_GT (level, 0.01f);

    synth->setRuntime (kivo::buildRuntime (heldPatch()));
    out.append (render (*synth, 4800));

    // The voices are silent after the fade; what follows is the output's DC blocker letting go
    // (time constant 200 samples): 10 ms more take it far below the mark.
    const auto settled = handOver + fadeSamples + 480;
    EXPECT_LT (peak (out, settled, out.left.size()), level * 0.001f);
    // Not an instant cut either: half way through the fade the old sound is still about half there.
    EXPECT_GT (rms (out, handOver + fadeSamples / 2 - 48, handOver + fadeSamples / 2 + 48), level * 0.3f);
    for (int v = 0; v < kivo::Synth::numVoices; ++v)
        EXPECT_FALSE (synth->voice (v).isBusy()) << "voice " << v;
}

TEST (HandOver, NewNotesPlayTheNewSoundWhileHeldNotesFadeAndStaySilent)
{
    const auto first = kivo::buildRuntime (heldPatch());
    const auto second = kivo::buildRuntime (heldPatch());
    auto synth = synthPlaying (first);
    render (*synth, 4800);

    synth->setRuntime (second);
    render (*synth, fadeSamples / 4);
    synth->noteOn (72, 0.9f);
    int fading = 0, playingNew = 0;
    for (int v = 0; v < kivo::Synth::numVoices; ++v)
    {
        fading += synth->voice (v).reads (first.get()) ? 1 : 0;
        playingNew += synth->voice (v).reads (second.get()) && synth->voice (v).heldNote() == 72 ? 1 : 0;
    }
    EXPECT_EQ (fading, 3);
    EXPECT_EQ (playingNew, 1);
    EXPECT_TRUE (synth->uses (first.get()));

    render (*synth, fadeSamples);
    EXPECT_FALSE (synth->uses (first.get()));
    // The held keys' note-offs find nothing to release, and the held notes have not come back.
    for (const int note : chord)
        synth->noteOff (note);
    int busy = 0;
    for (int v = 0; v < kivo::Synth::numVoices; ++v)
        busy += synth->voice (v).isBusy() ? 1 : 0;
    EXPECT_EQ (busy, 1);
    EXPECT_EQ (synth->voice (3).amplitudeEnvelope().stage, kivo::Envelope::sustainStage);

    // The next note-on of a held key sounds again, with the new sound.
    synth->noteOn (chord[0], 0.9f);
    EXPECT_TRUE (synth->voice (0).reads (second.get()));
}

TEST (HandOver, AVoiceWhoseNoteEndedDuringItsFadePlaysItsNextNoteFully)
{
    // A plucked note ends on its own a few milliseconds into the fade; the voice is free before the
    // fade is over, and the next note it takes must not inherit what is left of that fade.
    auto pluck = heldPatch();
    pluck.aA = 0.0005f;
    pluck.aD = 0.001f;
    pluck.aS = 0.0f;
    kivo::Synth synth;
    synth.prepare (rate);
    synth.setRuntime (kivo::buildRuntime (pluck));
    synth.noteOn (60, 1.0f);
    render (synth, 16);
    synth.setRuntime (kivo::buildRuntime (heldPatch()));
    render (synth, fadeSamples / 2, fadeSamples / 2);     // one call: the note ends inside it
    ASSERT_FALSE (synth.voice (0).isBusy());

    synth.noteOn (64, 1.0f);
    render (synth, 2 * fadeSamples);
    EXPECT_EQ (synth.voice (0).amplitudeEnvelope().stage, kivo::Envelope::sustainStage);
    EXPECT_FALSE (synth.voice (0).isRetiring());
}

TEST (HandOver, DiffersFromAnInstantCutOnlyWhileTheOldSoundFades)
{
    // The same performance twice: once handing over while the chord sounds, once cutting the voices
    // first (what a hand-over did before fades). A new note starts during the fade in both.
    const auto first = kivo::buildRuntime (heldPatch());
    const auto second = kivo::buildRuntime (heldPatch());
    const auto perform = [&] (bool cut)
    {
        auto synth = synthPlaying (first);
        auto out = render (*synth, 12000);
        if (cut)
            synth->reset();
        synth->setRuntime (second);
        out.append (render (*synth, fadeSamples / 2));
        synth->noteOn (67, 0.8f);
        out.append (render (*synth, 48000));
        return out;
    };
    const auto faded = perform (false);
    const auto cut = perform (true);

    std::size_t lastDifference = 0;
    for (std::size_t i = 0; i < faded.left.size(); ++i)
        if (faded.left[i] != cut.left[i] || faded.right[i] != cut.right[i])
            lastDifference = i;
    ASSERT_GE (lastDifference, (std::size_t) 12000) << "the fade made no difference";
    // Beyond the fade only the output's DC blocker remembers it, a trace that shrinks by 0.995 per
    // sample until the new note's rounding swallows it; everything after is bit for bit the same.
    EXPECT_LT (lastDifference, (std::size_t) (12000 + fadeSamples + 4800));
}

TEST (HandOver, ReplacedRuntimesLiveExactlyAsLongAsTheirVoices)
{
    // A storm of hand-overs, faster than the fade, with all sixteen voices busy and new notes in
    // between: every note still gets a voice with the newest sound, memory stays as it was, and once
    // the fades are over no replaced runtime is kept alive. Under the address sanitizer a voice
    // reading a runtime already freed would stop the test.
    kivo::Synth synth;
    synth.prepare (rate);
    const auto heap = synth.heapBytes();
    std::vector<std::weak_ptr<const kivo::PatchRuntime>> made;
    const auto handOver = [&] (int i)
    {
        auto p = heldPatch();
        p.wa.tA = i % 4;
        p.outGain = 0.5f + 0.1f * (float) (i % 7);
        auto runtime = kivo::buildRuntime (p);
        made.push_back (runtime);
        synth.setRuntime (std::move (runtime));
    };

    handOver (0);
    for (int note = 40; note < 40 + kivo::Synth::numVoices; ++note)
        synth.noteOn (note, 0.7f);
    render (synth, 2400);

    for (int i = 1; i <= 50; ++i)
    {
        handOver (i);
        const int note = 60 + i % 12;
        synth.noteOn (note, 0.8f);
        int playing = 0;
        for (int v = 0; v < kivo::Synth::numVoices; ++v)
            playing += synth.voice (v).heldNote() == note && synth.voice (v).isBusy() && ! synth.voice (v).isRetiring() ? 1 : 0;
        EXPECT_EQ (playing, 1) << "hand-over " << i;
        // Runs of six hand-overs 16 samples apart: more sounds fade at once than the synth keeps.
        render (synth, i % 10 < 6 ? 16 : fadeSamples + 100);
    }
    EXPECT_EQ (synth.heapBytes(), heap);

    render (synth, fadeSamples + 128);
    for (std::size_t i = 0; i + 1 < made.size(); ++i)
        EXPECT_TRUE (made[i].expired()) << "runtime " << i;
    EXPECT_FALSE (made.back().expired());
}
