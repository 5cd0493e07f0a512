#include "AllocationCounter.h"
#include "HandOverProbe.h"
#include "HostFixture.h"

#include <random>

namespace
{

/** Processes one block with the audio thread watched; returns the heap calls made inside it. */
std::size_t heapCallsInBlock (HeadlessHost& host, juce::AudioBuffer<float>& block, int numSamples)
{
    allocationCounter::reset();
    host.onAudioCallback = allocationCounter::watchThisThread;
    host.processBlock (block, numSamples);
    host.onAudioCallback = nullptr;
    return allocationCounter::count();
}

} // namespace

TEST_F (HostTest, TheAudioThreadNeverTouchesTheHeap)
{
    if (! allocationCounter::available())
        GTEST_SKIP() << "the allocator is the sanitizer's in this build";

    ASSERT_TRUE (waitFor (*host, [this] { return patchCode (*host).isNotEmpty(); }));
    const auto savedState = host->getPluginChunk();

    juce::AudioBuffer<float> block (2, 512);
    std::mt19937 random (11);
    // The host side of the harness grows its own event lists in the first blocks.
    for (int i = 0; i < 50; ++i)
    {
        for (int n = 0; n < 8; ++n)
            host->sendMidi (juce::MidiMessage::noteOn (1, 40 + n, (juce::uint8) 100), n * 16);
        host->processBlock (block, 512);
    }

    // Watched blocks of random sizes with random notes; returns once `until` holds and 20 more blocks
    // have run, so that the audio thread has taken whatever was handed over.
    std::size_t worst = 0;
    int round = 0;
    const auto playUntil = [&] (const std::function<bool()>& until)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        int extra = 20;
        while (extra > 0 && juce::Time::getMillisecondCounter() < deadline)
        {
            if (until())
                --extra;
            const int size = 1 + (int) (random() % 512);
            for (int n = 0; n < 3; ++n)
            {
                const int note = 36 + (int) (random() % 40);
                const int at = (int) (random() % (unsigned) size);
                if (random() % 2)
                    host->sendMidi (juce::MidiMessage::noteOn (1, note, (juce::uint8) (1 + random() % 127)), at);
                else
                    host->sendMidi (juce::MidiMessage::noteOff (1, note), at);
            }
            if (++round % 97 == 0)
                host->sendMidi (juce::MidiMessage::allNotesOff (1), 0);

            const auto calls = heapCallsInBlock (*host, block, size);
            worst = std::max (worst, calls);
            EXPECT_EQ (calls, 0u) << "block " << round;
            HeadlessHost::pump (1);
        }
        return extra == 0;
    };
    const auto changes = [this] (const char* attribute)
    {
        return [this, attribute, was = stateAttribute (*host, attribute)] { return stateAttribute (*host, attribute) != was; };
    };
    const auto blocks = [&round] (int n) { return [&round, end = round + n] { return round >= end; }; };

    // Between blocks, as a host's message thread would: presses, mode switches, restores.
    auto newPatch = changes ("patch");
    press (*host, "New Sound");
    EXPECT_TRUE (playUntil (newPatch)) << "a new sound";

    host->setChoice ("Mode", 1);
    playUntil (blocks (50));
    auto newKit = changes ("kitCode");
    press (*host, "New Sound");
    EXPECT_TRUE (playUntil (newKit)) << "a new kit";

    auto restored = changes ("patch");
    host->setPluginChunk (savedState);
    EXPECT_TRUE (playUntil (restored)) << "a restored state";

    host->setChoice ("Mode", 0);
    playUntil (blocks (50));
    auto another = changes ("patch");
    press (*host, "New Sound");
    EXPECT_TRUE (playUntil (another)) << "another sound";

    EXPECT_EQ (worst, 0u);
}

TEST_F (HostTest, AnInstanceThatOnlyPlaysWakesNoThreadAndAPressStillComesThrough)
{
    // Ten tracks of idle instances must cost nothing: once a sound has settled, playing notes asks
    // nothing of the instance's message thread. A press from the host's own thread, and the fade of
    // the sound it replaces, wake it and let it sleep again.
    const auto settle = [this]
    {
        return waitFor (*host, [this] { return patchCode (*host).isNotEmpty() && liveSoundRuntimes() == 1; }, 30000);
    };
    const auto wakesWhilePlaying = [this]
    {
        const int before = messageThreadWakes();
        for (int block = 0; block < 200; ++block)
        {
            if (block % 20 == 0)
                host->sendMidi (juce::MidiMessage::noteOn (1, 48 + block / 20, (juce::uint8) 100), 0);
            if (block % 20 == 10)
                host->sendMidi (juce::MidiMessage::noteOff (1, 48 + block / 20), 0);
            host->process (512);
            HeadlessHost::pump (1);
        }
        return messageThreadWakes() - before;
    };

    ASSERT_TRUE (settle());
    ASSERT_GE (messageThreadWakes(), 0) << "the bundle exports no count of wakes";
    EXPECT_EQ (wakesWhilePlaying(), 0) << "an instance that only plays woke its message thread";

    const auto before = patchCode (*host);
    const int wakesBefore = messageThreadWakes();
    host->setParameter ("New Sound", 1.0f);
    ASSERT_TRUE (waitFor (*host, [&] { return patchCode (*host) != before; }, 30000)) << "the press never came through";
    EXPECT_GT (messageThreadWakes(), wakesBefore);
    ASSERT_TRUE (settle()) << "the replaced sound was never released";
    // The press is over once its switch is off again, which takes two blocks after the click (a
    // replaced sound may be released sooner, when nothing was sounding to fade).
    const auto* newSound = host->parameter ("New Sound");
    ASSERT_NE (newSound, nullptr);
    ASSERT_TRUE (waitFor (*host, [&] { return newSound->getValue() < 0.5f; }, 30000)) << "the switch stayed on";
    EXPECT_EQ (wakesWhilePlaying(), 0) << "the instance kept waking after the press";
}
