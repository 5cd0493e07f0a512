// What a DAW does with the instrument besides playing it live: scan it, save a project straight after
// inserting it, reopen projects and bounce them offline. None of that may spend the user's codes, a
// saved state always names the sound it will play, and an offline bounce is the same every time.

#include "HandOverProbe.h"
#include "HostFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
constexpr int blockSize = 512;
constexpr int chord[] { 48, 55, 60, 64 };

/** Chorus, a wobbling echo and reverb: everything in the chain that runs on by itself. */
kivo::Patch movingPatch()
{
    kivo::Patch p;
    p.code = "BN23BBB22";
    p.wa.tA = 1;
    p.aA = 0.002f;
    p.aS = 1.0f;
    p.aR = 0.3f;
    p.chorusMix = 0.5f;
    p.chorusRate = 0.7f;
    p.delayMix = 0.4f;
    p.delayFb = 0.5f;
    p.tapeWow = 1.0f;
    p.revMix = 0.3f;
    p.unison = 3;
    p.unisonDetune = 20.0f;
    return p;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;
    return true;
}

int firstSoundingSample (const juce::AudioBuffer<float>& x)
{
    for (int i = 0; i < x.getNumSamples(); ++i)
        if (x.getSample (0, i) != 0.0f || x.getSample (1, i) != 0.0f)
            return i;
    return -1;
}

/** The identity file's bytes, to play the same part twice from the same counters. */
std::string identityBytes()
{
    std::ifstream in (kivo::Identity::file(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void putIdentityBytes (const std::string& bytes)
{
    std::ofstream (kivo::Identity::file(), std::ios::binary | std::ios::trunc) << bytes;
}
} // namespace

class BounceTest : public HostTest
{
protected:
    /** A new instance set up for an offline bounce of `chunk`, its transport at the project's start. */
    static std::unique_ptr<HeadlessHost> bounceInstance (const juce::MemoryBlock& chunk)
    {
        auto instance = loadInstance();
        instance->setOffline (true);
        instance->prepare (48000.0, blockSize);
        instance->setPluginChunk (chunk);
        return instance;
    }

    /** Two seconds of a held chord from the transport's start. */
    static juce::AudioBuffer<float> bounceChord (HeadlessHost& instance)
    {
        instance.play (0);
        for (const int note : chord)
            instance.sendMidi (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100));
        juce::AudioBuffer<float> out;
        instance.process (96000, &out);
        return out;
    }
};

TEST_F (BounceTest, LoadingTakesNoCodeAndAStateSavedRightAwayReopensAsItsSound)
{
    // Hosts scan a plug-in and open projects by making instances that never play.
    const auto before = identityOnDisk().sounds;
    for (int i = 0; i < 3; ++i)
        loadInstance();
    HeadlessHost::pump (300);
    EXPECT_EQ (identityOnDisk().sounds, before) << "loading took a code";

    // A project saved straight after the plug-in was inserted, before it played a note: the state
    // names the sound the instance is about to play, which takes one code.
    const auto chunk = host->getPluginChunk();
    const auto code = patchCode (*host);
    EXPECT_TRUE (code.isNotEmpty());
    EXPECT_EQ (identityOnDisk().sounds, before + 1);

    // Reopened three times: the same sound each time, from the first block, and no code spent.
    for (int reopen = 0; reopen < 3; ++reopen)
    {
        auto reopened = loadInstance();
        reopened->setPluginChunk (chunk);
        EXPECT_EQ (patchCode (*reopened), code) << "reopen " << reopen;
        reopened->process (48000);
        EXPECT_EQ (patchCode (*reopened), code) << "reopen " << reopen;
    }
    EXPECT_EQ (identityOnDisk().sounds, before + 1);
}

TEST_F (BounceTest, AnInstanceWaitsAQuietMomentBeforeItsFirstSoundSoAHostMayRestoreAfterAFirstBlock)
{
    // Some hosts run a reopened project's instance for a block (to measure its latency) before they
    // hand over its state: a sound made in between would spend a code the project never plays. A
    // note, or a moment of playing, is when a fresh instance wants a sound.
    const auto chunk = host->getPluginChunk();
    const auto code = patchCode (*host);
    struct Case
    {
        const char* what;
        int blockSize;
        int blocks;
        bool note;
        bool soundMade;
    };
    constexpr Case cases[] {
        { "one block of 1024 before the restore", 1024, 1, false, false },
        { "one block of 8192 before the restore", 8192, 1, false, false },
        { "a note in the first block", 512, 1, true, true },
        { "a quarter of a second of quiet blocks", 512, 24, false, true },
    };
    for (const auto& c : cases)
    {
        const auto before = identityOnDisk().sounds;
        auto instance = loadInstance (48000.0, c.blockSize);
        if (c.note)
            instance->sendMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        instance->process (c.blocks * c.blockSize);
        // Only the message thread runs now, as while a host reads a project.
        const auto deadline = juce::Time::getMillisecondCounter() + 1500;
        while (identityOnDisk().sounds == before && juce::Time::getMillisecondCounter() < deadline)
            HeadlessHost::pump (20);
        EXPECT_EQ (identityOnDisk().sounds, before + (c.soundMade ? 1 : 0)) << c.what;
        if (c.soundMade)
            continue;
        instance->setPluginChunk (chunk);
        instance->process (48000);
        HeadlessHost::pump (100);
        EXPECT_EQ (patchCode (*instance), code) << c.what;
        EXPECT_EQ (identityOnDisk().sounds, before) << c.what;
    }
}

TEST_F (BounceTest, ARestoredStatePlaysFromTheFirstOfflineBlockAndEveryBounceIsTheSame)
{
    const auto chunk = chunkWithPatch (host->getPluginChunk(), movingPatch());

    // The host restores the project and renders at once: the restored sound plays from the first
    // block, not silence until a background job is done.
    const auto first = bounceChord (*bounceInstance (chunk));
    const int sounding = firstSoundingSample (first);
    EXPECT_GE (sounding, 0);
    EXPECT_LT (sounding, 64) << "the bounce started silent";

    // However much the instance played before the bounce (a producer auditioning), the bounce from
    // the project's start is the same to the bit.
    for (const int warmUpBlocks : { 3, 40, 257 })
    {
        auto instance = bounceInstance (chunk);
        for (int block = 0; block < warmUpBlocks; ++block)
        {
            if (block % 20 == 1)
                instance->sendMidi (juce::MidiMessage::noteOn (1, 40 + block % 24, (juce::uint8) 90));
            if (block % 20 == 10)
                instance->sendMidi (juce::MidiMessage::allNotesOff (1));
            instance->process (blockSize);
        }
        EXPECT_TRUE (sameSamples (bounceChord (*instance), first)) << warmUpBlocks << " blocks before the bounce";
    }
}

TEST_F (BounceTest, APressAutomatedInAnOfflineBounceIsHeardAtTheSameBlockEveryTime)
{
    const auto chunk = chunkWithPatch (host->getPluginChunk(), movingPatch());
    const auto counters = identityBytes();
    constexpr int pressBlock = 40;

    struct Take
    {
        juce::AudioBuffer<float> audio;
        juce::String codeBefore, codeAfter;
        double rmsAfter = 0.0;
    };
    const std::string dataHome = std::getenv ("XDG_DATA_HOME");
    int machine = 0;
    const auto take = [&]
    {
        // The same counters each time, as when the same project is bounced on another machine with a
        // copy of the identity file: a sound library of its own, which has not seen the first take.
        putIdentityBytes (counters);
        const auto data = std::filesystem::path (dataHome) / ("machine-" + std::to_string (++machine));
        std::filesystem::create_directories (data);
        ::setenv ("XDG_DATA_HOME", data.c_str(), 1);
        auto instance = bounceInstance (chunk);
        instance->play (0);
        for (const int note : chord)
            instance->sendMidi (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100));
        Take t;
        instance->process (pressBlock * blockSize, &t.audio);
        t.codeBefore = patchCode (*instance);
        // Automation reaches the plug-in inside the next block's process call.
        instance->setParameter ("New Sound", 1.0f);
        instance->process (blockSize, &t.audio);
        t.codeAfter = patchCode (*instance);
        instance->process (20 * blockSize, &t.audio);
        instance.reset();
        ::setenv ("XDG_DATA_HOME", dataHome.c_str(), 1);
        return t;
    };
    const auto a = take();
    const auto b = take();

    EXPECT_EQ (a.codeBefore, "BN23BBB22");
    EXPECT_NE (a.codeAfter, a.codeBefore) << "the automated press never reached the bounce";
    EXPECT_EQ (a.codeAfter, b.codeAfter);
    EXPECT_TRUE (sameSamples (a.audio, b.audio)) << "two bounces of one project differ";
}

TEST_F (HostTest, ASwitchTurnsItselfOffAfterItsPressSoEveryClickIsAPress)
{
    // Hosts show the switches as latching buttons: a click turns one on, and only the instance can
    // turn it off again, or the next click would need two.
    ASSERT_TRUE (waitFor (*host, [this] { return patchCode (*host).isNotEmpty(); }));
    auto* newSound = host->parameter ("New Sound");
    ASSERT_NE (newSound, nullptr);
    for (int click = 0; click < 2; ++click)
    {
        const auto before = patchCode (*host);
        host->setParameter ("New Sound", 1.0f);
        EXPECT_TRUE (waitFor (*host, [&] { return patchCode (*host) != before; })) << "click " << click;
        EXPECT_TRUE (waitFor (*host, [&] { return newSound->getValue() < 0.5f; })) << "click " << click << ": the switch stayed on";
    }
}

namespace
{
/** The sounds in the instance's Undo history, as its saved state holds them: one a press. */
int historySteps (HeadlessHost& instance)
{
    const auto state = instance.getPluginChunk();
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    const auto* history = xml != nullptr ? xml->getChildByName ("HISTORY") : nullptr;
    return history != nullptr ? history->getNumChildElements() : 0;
}
} // namespace

TEST_F (HostTest, EveryClickOfAQuickRunIsAPressWhileTheHostWritesTheSwitchOnItsOwnThread)
{
    // The host's thread clicks again soon after the instance's own thread turned the switch off,
    // without reading it back in between: every click is one press, none lost to a switch still on
    // and none counted twice. The thread sanitizer run watches the two threads moving one switch.
    const auto steps = [this] { return historySteps (*host); };
    ASSERT_TRUE (waitFor (*host, [this] { return patchCode (*host).isNotEmpty(); }));
    const int before = steps();
    constexpr int clicks = 5;
    for (int click = 0; click < clicks; ++click)
    {
        host->setParameter ("New Sound", 1.0f);
        for (int block = 0; block < 4; ++block)
            host->process (512);
        // The instance's message thread works meanwhile; the host's does not.
        std::this_thread::sleep_for (std::chrono::milliseconds (120));
    }
    EXPECT_TRUE (waitFor (*host, [&] { return steps() == before + clicks; }, 60000))
        << steps() - before << " presses of " << clicks << " clicks";
}
