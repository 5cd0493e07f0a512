// A new sound replaces the current one while the player holds notes: the old voices must fade out
// with the sound they started with while the held notes carry on in the new sound, new notes must
// already play the new sound, and the replaced runtime must stay alive exactly as long as a voice
// reads it.

#include "engine/Synth.h"

#include "support/SynthRig.h"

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
/** How far a chord carried through a hand-over may step beyond either sound's own steps where the
    old sound's echoes and chorus ring on under it (the host-level hand-over tests use the same). */
constexpr float carriedChordMark = 1.5f;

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

using kivo::test::Stereo;

/** In blocks of 128 frames, finer than the fade, unless a test asks for others. */
Stereo render (kivo::Synth& synth, int n, int block = 128) { return kivo::test::render (synth, n, block); }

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

/** The chord pressed once, cut, and pressed again: the second chord draws the seeds that a chord held
    through one hand-over carries on with, so its steps are those of the carried chord's own sound. */
std::unique_ptr<kivo::Synth> synthRestriking (std::shared_ptr<const kivo::PatchRuntime> runtime)
{
    auto synth = synthPlaying (std::move (runtime));
    synth->reset();
    for (const int note : chord)
        synth->noteOn (note, 0.9f);
    return synth;
}

/** Largest step of a sound's held chord, after its attack. */
float ownStep (std::unique_ptr<kivo::Synth> synth)
{
    const auto held = render (*synth, 36000);
    return largestStep (held, 12000, held.left.size());
}

int voicesReading (const kivo::Synth& synth, const kivo::PatchRuntime* r)
{
    int n = 0;
    for (int v = 0; v < kivo::Synth::numVoices; ++v)
        n += synth.voice (v).reads (r) ? 1 : 0;
    return n;
}

/** Whether some voice that is not fading out plays `note` with runtime `r`. */
bool plays (const kivo::Synth& synth, int note, const kivo::PatchRuntime* r)
{
    for (int v = 0; v < kivo::Synth::numVoices; ++v)
    {
        const auto& voice = synth.voice (v);
        if (voice.reads (r) && ! voice.isRetiring() && voice.heldNote() == note)
            return true;
    }
    return false;
}
} // namespace

TEST (HandOver, HeldChordCrossesIntoTheNewSoundWithoutAStepLargerThanEitherSoundsOwn)
{
    // The old chord fades while the same chord rises in the new sound. The master settings change
    // with the sound too: a louder output gain, effects switched on or off and a different drive
    // would each step the output if they changed at once.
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
        const float mark = std::max (before, ownStep (synthRestriking (kivo::buildRuntime (next))));
        EXPECT_LE (largestStep (out, handOver, handOver + 4 * fadeSamples), mark) << c.name;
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
        // The chord carries on through the new chain, which shapes it in its own way: the new sound's
        // steps on the carried chord are as fair a mark as the old one's.
        auto synth = synthPlaying (kivo::buildRuntime (from));
        auto out = render (*synth, 36000);
        const auto handOver = out.left.size();
        synth->setRuntime (kivo::buildRuntime (to));
        out.append (render (*synth, 24000));

        const float mark = std::max (ownStep (synthPlaying (kivo::buildRuntime (from))),
                                     ownStep (synthRestriking (kivo::buildRuntime (to))));
        ASSERT_GT (mark, 0.001f) << c.name;
        // The carried chord also meets what the old sound left in the echo and chorus lines, and the
        // sum lines up its partials in its own way; a jump in the echo or an echo that starts with a
        // step is twice the mark and more.
        EXPECT_LE (largestStep (out, handOver, out.left.size()), carriedChordMark * mark) << c.name;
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

TEST (HandOver, AHeldChordSoundsInTheNewSoundRightAfterWithoutAGap)
{
    // A pad held through the press: 20 ms later the chord sounds in the new sound at the level the new
    // sound gives it, and at no moment of the crossing does it drop out.
    auto next = heldPatch();
    next.wa.tA = 3;
    next.cutoff = 1500.0f;
    const auto first = kivo::buildRuntime (heldPatch());
    const auto second = kivo::buildRuntime (next);
    auto synth = synthPlaying (first);
    auto out = render (*synth, 24000);
    const auto handOver = out.left.size();
    const float oldLevel = rms (out, handOver - 4800, handOver);
    ASSERT_GT (oldLevel, 0.01f);

    synth->setRuntime (second);
    out.append (render (*synth, 9600));
    const auto alone = render (*synthRestriking (second), 9600);
    const float newLevel = rms (alone, 2 * fadeSamples, 9600);
    ASSERT_GT (newLevel, 0.01f);

    const auto db = [] (float a, float b) { return 20.0f * std::log10 (a / b); };
    EXPECT_LT (std::abs (db (rms (out, handOver + 2 * fadeSamples, handOver + 9600), newLevel)), 1.0f);
    // A 10 ms window (a period of the lowest note and more) anywhere across the crossing keeps most
    // of the quieter sound's level; a crossing of unrelated waves dips by 3 dB at most.
    const float floor = 0.5f * std::min (oldLevel, newLevel);
    for (auto at = handOver - fadeSamples / 2; at < handOver + 2 * (std::size_t) fadeSamples; at += 48)
        EXPECT_GT (rms (out, at, at + fadeSamples), floor) << "a gap " << (int) (at - handOver) << " samples after the hand-over";

    // After the fade the old sound is gone and the three keys play the new one.
    EXPECT_FALSE (synth->uses (first.get()));
    EXPECT_EQ (voicesReading (*synth, second.get()), 3);
    for (const int note : chord)
        EXPECT_TRUE (plays (*synth, note, second.get())) << "note " << note;
}

TEST (HandOver, NewNotesPlayTheNewSoundWhileHeldNotesCarryOnAndReleasedNotesStayGone)
{
    // The chord's top note is released just before the press, its middle note during the fade, and a
    // new note comes in during the fade.
    const auto first = kivo::buildRuntime (heldPatch());
    const auto second = kivo::buildRuntime (heldPatch());
    auto synth = synthPlaying (first);
    render (*synth, 4800);
    synth->noteOff (chord[2]);
    render (*synth, 64);

    synth->setRuntime (second);
    EXPECT_EQ (voicesReading (*synth, first.get()), 3) << "every old voice fades out";
    EXPECT_TRUE (plays (*synth, chord[0], second.get()));
    EXPECT_TRUE (plays (*synth, chord[1], second.get()));
    EXPECT_FALSE (plays (*synth, chord[2], second.get())) << "a released note came back";

    render (*synth, fadeSamples / 4);
    synth->noteOn (72, 0.9f);
    synth->noteOff (chord[1]);
    EXPECT_TRUE (plays (*synth, 72, second.get()));
    EXPECT_TRUE (synth->uses (first.get()));

    render (*synth, fadeSamples);
    EXPECT_FALSE (synth->uses (first.get()));
    int busy = 0;
    for (int v = 0; v < kivo::Synth::numVoices; ++v)
    {
        const auto& voice = synth->voice (v);
        if (! voice.isBusy())
            continue;
        ++busy;
        EXPECT_TRUE (voice.reads (second.get())) << "voice " << v;
        EXPECT_EQ (voice.keyHeld(), voice.heldNote() != chord[1]) << "note " << voice.heldNote();
    }
    EXPECT_EQ (busy, 3) << "the two carried notes, one of them released since, and the new note";

    // A note-off after the fade releases the carried note itself.
    synth->noteOff (chord[0]);
    for (int v = 0; v < kivo::Synth::numVoices; ++v)
    {
        if (synth->voice (v).isBusy() && synth->voice (v).heldNote() == chord[0])
        {
            EXPECT_TRUE (synth->voice (v).isReleasing());
        }
    }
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

TEST (HandOver, DiffersFromPressingTheChordAgainInTheNewSoundOnlyWhileTheSoundsCross)
{
    // The same performance twice: once handing over while the chord is held, once cutting the voices
    // and pressing the chord again in the new sound at the same sample. A new note starts during the
    // fade in both. The carried chord starts as a note-on would: the same seeds in the same order,
    // the same pitch and velocity.
    const auto first = kivo::buildRuntime (heldPatch());
    auto next = heldPatch();
    next.wa.tA = 3;
    const auto second = kivo::buildRuntime (next);
    const auto perform = [&] (bool cut)
    {
        auto synth = synthPlaying (first);
        auto out = render (*synth, 12000);
        if (cut)
            synth->reset();
        synth->setRuntime (second);
        if (cut)
            for (const int note : chord)
                synth->noteOn (note, 0.9f);
        out.append (render (*synth, fadeSamples / 2));
        synth->noteOn (67, 0.8f);
        out.append (render (*synth, 48000));
        return out;
    };
    const auto carried = perform (false);
    const auto cut = perform (true);

    std::size_t lastDifference = 0;
    for (std::size_t i = 0; i < carried.left.size(); ++i)
        if (carried.left[i] != cut.left[i] || carried.right[i] != cut.right[i])
            lastDifference = i;
    ASSERT_GE (lastDifference, (std::size_t) 12000) << "the crossing made no difference";
    // Beyond the fade only the output's DC blocker remembers it, a trace that shrinks by 0.995 per
    // sample until the notes' rounding swallows it; everything after is bit for bit the same.
    EXPECT_LT (lastDifference, (std::size_t) (12000 + fadeSamples + 4800));
}

TEST (HandOver, WithEveryVoiceBusyEachHeldNoteStillCarriesOnTheSameWayEveryTime)
{
    // Sixteen voices and no idle one: the released notes' voices give way first; where every voice
    // holds a key, each held note fades out on its own voice and rises again there.
    struct Case
    {
        const char* name;
        int held, released;
    };
    const Case cases[] { { "sixteen held", 16, 0 }, { "thirteen held, three released", 13, 3 } };
    for (const auto& c : cases)
    {
        const auto first = kivo::buildRuntime (heldPatch());
        auto next = heldPatch();
        next.wa.tA = 3;
        const auto second = kivo::buildRuntime (next);
        const auto perform = [&] (kivo::Synth& synth)
        {
            synth.prepare (rate);
            synth.setRuntime (first);
            for (int k = 0; k < c.held + c.released; ++k)
                synth.noteOn (36 + 2 * k, 0.5f);
            for (int k = c.held; k < c.held + c.released; ++k)
                synth.noteOff (36 + 2 * k);
            auto out = render (synth, 12000);
            synth.setRuntime (second);
            out.append (render (synth, 12000));
            return out;
        };
        kivo::Synth synth, again;
        const auto out = perform (synth);
        const auto repeated = perform (again);
        EXPECT_TRUE (out.left == repeated.left && out.right == repeated.right) << c.name;

        EXPECT_FALSE (synth.uses (first.get())) << c.name;
        for (int k = 0; k < c.held + c.released; ++k)
            EXPECT_EQ (plays (synth, 36 + 2 * k, second.get()), k < c.held) << c.name << ", note " << 36 + 2 * k;
        const float mark = std::max (largestStep (out, 6000, 12000), largestStep (out, 12000 + 6 * fadeSamples, out.left.size()));
        EXPECT_LE (largestStep (out, 12000, 12000 + 6 * fadeSamples), mark) << c.name;
    }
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
