// A new sound arriving while the host plays: held notes cross into the new sound instead of stopping
// dead, and the sounds that were replaced are freed once their fades are over, never on the audio
// thread.

#include "AllocationCounter.h"
#include "HandOverProbe.h"
#include "HostFixture.h"

#include "engine/Patch.h"

#include <cmath>
#include <random>

namespace
{

constexpr int blockSize = 512;
/** How far a step may exceed the held sound's largest before it is heard as a click. */
constexpr float clickMark = 1.5f;
constexpr int chord[] { 48, 55, 60 };

/** A bright sustained sound; `wet` adds effects with tails of their own. */
kivo::Patch heldPatch (const char* code, float outGain, bool wet)
{
    kivo::Patch p;
    p.code = code;
    p.wa.tA = 1;
    p.aA = 0.005f;
    p.aS = 1.0f;
    p.aR = 0.3f;
    p.cutoff = 3000.0f;
    p.tapeDrive = 0.0f;
    p.outGain = outGain;
    if (wet)
    {
        p.chorusMix = 0.4f;
        p.delayMix = 0.3f;
        p.revMix = 0.3f;
        p.tapeDrive = 0.3f;
    }
    return p;
}

float largestStep (const juce::AudioBuffer<float>& x, int from, int to)
{
    float m = 0.0f;
    for (int c = 0; c < x.getNumChannels(); ++c)
        for (int i = std::max (from, 1); i < std::min (to, x.getNumSamples()); ++i)
            m = std::max (m, std::abs (x.getSample (c, i) - x.getSample (c, i - 1)));
    return m;
}

float rms (const juce::AudioBuffer<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int c = 0; c < x.getNumChannels(); ++c)
        for (int i = from; i < to; ++i)
            sum += (double) x.getSample (c, i) * x.getSample (c, i);
    return (float) std::sqrt (sum / (double) (x.getNumChannels() * (to - from)));
}

} // namespace

TEST_F (HostTest, ARestoredSoundTakesOverAHeldChordWithoutAClick)
{
    // The restore goes through the same hand-over as New Sound, with sounds chosen here: one dry pair
    // whose output gain doubles, one whose gain and effects differ. The held chord carries on in the
    // restored sound, at its level, without a gap and without a click.
    struct Case
    {
        const char* name;
        kivo::Patch from, to;
        bool dry;
    };
    const Case cases[] {
        { "dry, twice as loud", heldPatch ("HA23AAA22", 1.0f, false), heldPatch ("HB23BBB22", 2.0f, false), true },
        { "wet, a third as loud", heldPatch ("HC23CCC22", 1.5f, true), heldPatch ("HD23DDD22", 0.5f, true), false },
    };
    const auto db = [] (float a, float b) { return 20.0f * std::log10 (a / b); };
    ASSERT_TRUE (waitFor (*host, [this] { return patchCode (*host).isNotEmpty(); }));

    for (const auto& c : cases)
    {
        host->setPluginChunk (chunkWithPatch (host->getPluginChunk(), c.from));
        ASSERT_TRUE (waitFor (*host, [&] { return patchCode (*host) == c.from.code.c_str(); })) << c.name;

        juce::AudioBuffer<float> out;
        for (const int note : chord)
            host->sendMidi (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110));
        host->process (48000, &out);

        // Block by block until the restored sound is the current one: it reaches the audio thread at
        // the start of that block or the next.
        host->setPluginChunk (chunkWithPatch (host->getPluginChunk(), c.to));
        int handOver = -1;
        for (int block = 0; block < 2000 && handOver < 0; ++block)
        {
            const int start = out.getNumSamples();
            host->process (blockSize, &out);
            HeadlessHost::pump (2);
            if (patchCode (*host) == c.to.code.c_str())
                handOver = start;
        }
        ASSERT_GE (handOver, 0) << c.name << ": the restored sound never arrived";
        host->process (24000, &out);

        const float before = largestStep (out, handOver - 24000, handOver);
        const float level = rms (out, handOver - 4800, handOver);
        ASSERT_GT (level, 0.01f) << c.name;
        // A click is a step many times the sound's own, the old sound's before the hand-over or the
        // new sound's on the carried chord once the sounds have crossed. The mark leaves room for the
        // held chord itself: its partials' edges line up differently from one moment to the next, and
        // the block the host saw the code change in may still play the old sound at full level.
        const int fade = (int) std::lround (0.01 * host->sampleRate());
        const float own = std::max (before, largestStep (out, handOver + 2 * blockSize + 6 * fade, out.getNumSamples()));
        EXPECT_LE (largestStep (out, handOver, handOver + 2 * blockSize + 2 * fade), clickMark * own) << c.name;
        // After the fade the chord sounds in the restored sound: a dry one at the level its gain gives.
        const float ratio = c.to.outGain / c.from.outGain;
        const float after = rms (out, handOver + blockSize + 4 * fade, out.getNumSamples());
        if (c.dry)
            EXPECT_LT (std::abs (db (after, level * ratio)), 3.0f) << c.name;
        else
            EXPECT_GT (after, 0.5f * level * ratio) << c.name;
        // No gap while the sounds cross: 10 ms windows (a period of the lowest note and more) keep
        // most of the quieter side's level, from a block before the code changed to after the fade.
        const float floor = 0.5f * level * std::min (1.0f, ratio);
        for (int at = handOver - blockSize; at < handOver + 2 * blockSize + 2 * fade; at += 64)
            EXPECT_GT (rms (out, at, at + fade), floor) << c.name << ": a gap at " << at - handOver;

        for (const int note : chord)
            host->sendMidi (juce::MidiMessage::noteOff (1, note));
        host->process (48000);
    }
}

TEST_F (HostTest, AStormOfPressesNeverTouchesTheHeapAndLeavesOnlyTheCurrentSound)
{
    if (! allocationCounter::available())
        GTEST_SKIP() << "the allocator is the sanitizer's in this build";
    ASSERT_TRUE (waitFor (*host, [this] { return patchCode (*host).isNotEmpty(); }));
    ASSERT_GE (liveSoundRuntimes(), 1) << "the bundle does not report its runtimes";

    const auto soundA = chunkWithPatch (host->getPluginChunk(), heldPatch ("SA23AAA22", 1.0f, true));
    const auto soundB = chunkWithPatch (host->getPluginChunk(), heldPatch ("SB23BBB22", 0.7f, false));
    juce::AudioBuffer<float> block (2, blockSize);
    // The host side of the harness grows its own event lists in the first blocks.
    for (int i = 0; i < 20; ++i)
    {
        for (const int note : chord)
            host->sendMidi (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 16 * note % blockSize);
        host->processBlock (block, blockSize);
    }

    std::mt19937 random (5);
    std::size_t heapCalls = 0;
    float loudest = 0.0f;
    const auto playBlock = [&]
    {
        const int note = 36 + (int) (random() % 40);
        host->sendMidi (juce::MidiMessage::noteOn (1, note, (juce::uint8) (1 + random() % 127)), (int) (random() % blockSize));
        if (random() % 2)
            host->sendMidi (juce::MidiMessage::noteOff (1, 36 + (int) (random() % 40)), (int) (random() % blockSize));
        allocationCounter::reset();
        host->onAudioCallback = allocationCounter::watchThisThread;
        host->processBlock (block, blockSize);
        host->onAudioCallback = nullptr;
        heapCalls += allocationCounter::count();
        loudest = std::max (loudest, peakOrInfinity (block));
        HeadlessHost::pump (1);
    };

    // Fifty presses in a second of audio. Only the last press's job may commit, so then thirty
    // restores of two sounds follow, each as soon as the one before has taken over: every one of
    // them hands over while the voices sound.
    const auto firstSound = patchCode (*host);
    for (int press = 0; press < 50; ++press)
    {
        host->setParameter ("New Sound", 1.0f);
        playBlock();
        host->setParameter ("New Sound", 0.0f);
        playBlock();
    }
    const auto pressDeadline = juce::Time::getMillisecondCounter() + 120000;
    while (patchCode (*host) == firstSound && juce::Time::getMillisecondCounter() < pressDeadline)
        playBlock();
    ASSERT_NE (patchCode (*host), firstSound) << "no press brought a sound";
    // The restores get their own time: under a sanitizer on a busy machine the fifty jobs above alone
    // can take most of two minutes.
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    int handOvers = 0;
    for (int restore = 0; restore < 30; ++restore)
    {
        // A press still on its way to the message thread makes a restore stale: then it is sent again.
        const auto* code = restore % 2 ? "SB23BBB22" : "SA23AAA22";
        for (int attempt = 0; attempt < 20 && patchCode (*host) != code; ++attempt)
        {
            host->setPluginChunk (restore % 2 ? soundB : soundA);
            const auto patience = juce::Time::getMillisecondCounter() + 3000;
            while (patchCode (*host) != code && juce::Time::getMillisecondCounter() < std::min (patience, deadline))
                playBlock();
        }
        handOvers += patchCode (*host) == code ? 1 : 0;
        for (const int note : chord)
            host->sendMidi (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100));
        playBlock();
    }
    for (int i = 0; i < 40; ++i)
        playBlock();

    EXPECT_EQ (handOvers, 30);
    EXPECT_EQ (patchCode (*host), "SB23BBB22");
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_LE (loudest, 0.98f);

    // The fades are long over: the message thread releases what is left within its next rounds.
    EXPECT_TRUE (waitFor (*host, [] { return liveSoundRuntimes() == 1; }, 5000)) << liveSoundRuntimes() << " runtimes alive";
}
