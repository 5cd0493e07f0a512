#include "HostFixture.h"

#include "sound/SoundRecipe.h"

#include "generator/Identity.h"
#include "generator/SoundGenerator.h"

#include <cmath>
#include <random>
#include <set>

namespace
{

juce::AudioBuffer<float> render (HeadlessHost& instance, int numSamples)
{
    juce::AudioBuffer<float> out;
    instance.process (numSamples, &out);
    return out;
}

float rms (const juce::AudioBuffer<float>& buffer)
{
    double sum = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += (double) buffer.getSample (c, i) * buffer.getSample (c, i);
    return (float) std::sqrt (sum / std::max (1, buffer.getNumSamples() * buffer.getNumChannels()));
}

constexpr int kickNote = 36;

/** While it lives, the plug-in keeps its identity in a folder of its own that holds the key made from
    `keyText` and counters from zero: everything an instance generates is then known in advance. */
class OwnIdentity
{
public:
    explicit OwnIdentity (const char* keyText)
        : folder (juce::File::createTempFile ("kivo-own-identity")), previous (std::getenv ("XDG_CONFIG_HOME"))
    {
        folder.createDirectory();
        ::setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
        identity.key = kivo::UserKey::fromString (keyText);
        identity.hasKey = true;
        EXPECT_TRUE (identity.save());
    }

    ~OwnIdentity()
    {
        ::setenv ("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    kivo::Identity identity;

private:
    juce::File folder;
    juce::String previous;
};

} // namespace

class ShellTest : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        ASSERT_TRUE (waitFor (*host, [this] { return patchCode (*host).isNotEmpty(); })) << "no first sound";
    }

    std::string codeFor (std::int64_t counter) const
    {
        const auto identity = identityOnDisk();
        return kivo::SoundGenerator (identity.key).makeCode ((std::uint64_t) counter);
    }

    /** Plays one drum note at a sample offset of a fresh block and returns a second of output. */
    juce::AudioBuffer<float> hitAt (HeadlessHost& instance, int offset, int hits = 1)
    {
        render (instance, 96000); // let earlier hits end
        for (int i = 0; i < hits; ++i)
            instance.sendMidi (juce::MidiMessage::noteOn (10, kickNote, (juce::uint8) 127), offset);
        return render (instance, 48000);
    }
};

TEST_F (ShellTest, FirstLoadMakesAPrivateKeyAndPlaysItsFirstSound)
{
    const auto identity = identityOnDisk();
    EXPECT_TRUE (identity.hasKey);
    EXPECT_GE (identity.sounds, 1);

    host->sendMidi (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 110));
    const auto out = render (*host, 24000);
    EXPECT_GT (rms (out), 1e-3f);
    EXPECT_LE (peakOrInfinity (out), 0.98f);
}

TEST_F (ShellTest, EachOffToOnChangeStartsOneJobAndOnlyTheLastCommits)
{
    const auto before = identityOnDisk();

    // Holding the switch on, or setting it on again, is not a new press.
    host->setParameter ("New Sound", 1.0f);
    host->setParameter ("New Sound", 1.0f);
    host->setParameter ("New Sound", 0.0f);
    const auto expected = juce::String (codeFor (before.sounds));
    ASSERT_TRUE (waitFor (*host, [&] { return patchCode (*host) == expected; }));
    EXPECT_EQ (identityOnDisk().sounds, before.sounds + 1);
    EXPECT_EQ (identityOnDisk().melodies, before.melodies + 1);

    // Three quick presses consume three codes; only the third sound arrives.
    std::set<juce::String> seen;
    for (int i = 0; i < 3; ++i)
        press (*host, "New Sound");
    const auto third = juce::String (codeFor (before.sounds + 3));
    ASSERT_TRUE (waitFor (*host, [&] { seen.insert (patchCode (*host)); return patchCode (*host) == third; }));
    EXPECT_EQ (identityOnDisk().sounds, before.sounds + 4);
    EXPECT_EQ (identityOnDisk().melodies, before.melodies + 4);
    EXPECT_EQ (seen.count (juce::String (codeFor (before.sounds + 1))), 0u);
    EXPECT_EQ (seen.count (juce::String (codeFor (before.sounds + 2))), 0u);

    host->sendMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    const auto out = render (*host, 24000);
    EXPECT_GT (rms (out), 1e-3f);
    EXPECT_LE (peakOrInfinity (out), 0.98f);
}

TEST_F (HostTest, MoreLikeThisVariesTheCurrentSound)
{
    // With a known key the first sound and its variation are known: the press must bring exactly the
    // library's variation of the sound playing, under the next code, with its parent named.
    const OwnIdentity own ("more like this");
    auto instance = loadInstance();
    ASSERT_TRUE (waitFor (*instance, [&] { return patchCode (*instance).isNotEmpty(); })) << "no first sound";
    const auto parent = kivo::Patch::deserialize (stateAttribute (*instance, "patch").toStdString());
    const auto before = identityOnDisk();
    const kivo::SoundGenerator generator (own.identity.key);
    const auto code = generator.makeCode ((std::uint64_t) before.sounds);

    // The recipe's variation: the generator's mutation, levelled like every new sound.
    const auto expected = kivo::variedSound (generator, parent, { code, before.sounds, before.melodies, true }).patch;
    ASSERT_EQ (expected.code, code) << "this key's first sound should have a usable variation";
    ASSERT_EQ (expected.parent, parent.code);
    ASSERT_NE (expected.serialize(), parent.serialize());

    press (*instance, "More Like This");
    EXPECT_TRUE (waitFor (*instance, [&] { return stateAttribute (*instance, "patch").toStdString() == expected.serialize(); }))
        << stateAttribute (*instance, "patch");
    EXPECT_EQ (identityOnDisk().sounds, before.sounds + 1);
    EXPECT_EQ (identityOnDisk().melodies, before.melodies) << "a variation keeps the melody";

    // It plays.
    instance->sendMidi (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 110));
    EXPECT_GT (rms (render (*instance, 24000)), 1e-3f);
    instance.reset();
}

TEST_F (HostTest, MoreLikeThisBeforeAnySoundDoesNothing)
{
    // A fresh instance has no sound until it plays: the press has nothing to vary, and the only code
    // taken is the first sound's.
    const auto before = identityOnDisk();
    press (*host, "More Like This");
    HeadlessHost::pump (20);
    ASSERT_TRUE (waitFor (*host, [&] { return patchCode (*host).isNotEmpty(); }));
    const auto first = patchCode (*host).toStdString();
    host->process (48000);
    HeadlessHost::pump (200);
    EXPECT_EQ (patchCode (*host).toStdString(), first);

    // No code was taken after the first sound's.
    const auto identity = identityOnDisk();
    EXPECT_EQ (identity.sounds, before.sounds + 1);
    EXPECT_EQ (kivo::SoundGenerator (identity.key).makeCode ((std::uint64_t) identity.sounds - 1), first);
}

TEST_F (ShellTest, DrumsPlayAtTheirSampleOffsetAndTheFortyNinthHitIsDropped)
{
    host->setChoice ("Mode", 1);
    ASSERT_TRUE (stateAttribute (*host, "kitCode").isNotEmpty());

    const auto atZero = hitAt (*host, 0);
    const auto at100 = hitAt (*host, 100);
    ASSERT_GT (rms (atZero), 1e-3f);
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (at100.getSample (c, i), 0.0f) << i;
        for (int i = 0; i + 100 < 48000; ++i)
            ASSERT_EQ (at100.getSample (c, i + 100), atZero.getSample (c, i)) << i;
    }

    // 48 hits at once all play; a 49th finds no slot.
    const auto full = hitAt (*host, 0, 48);
    const auto over = hitAt (*host, 0, 49);
    EXPECT_GT (rms (full), 10.0f * rms (atZero));
    for (int i = 0; i < 48000; i += 7)
        ASSERT_EQ (over.getSample (0, i), full.getSample (0, i));

    // Synth notes do not sound in Drums mode, once the last hits have ended.
    render (*host, 4 * 48000);
    host->sendMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    EXPECT_EQ (rms (render (*host, 4800)), 0.0f);
}

TEST_F (ShellTest, NewSoundInDrumsModeChangesTheKitAndKeepsTheSound)
{
    host->setChoice ("Mode", 1);
    const auto patch = stateAttribute (*host, "patch");
    const auto melody = stateAttribute (*host, "melody");
    const auto kitCode = stateAttribute (*host, "kitCode");
    const auto before = identityOnDisk();

    press (*host, "New Sound");
    const auto code = juce::String (codeFor (before.sounds));
    ASSERT_TRUE (waitFor (*host, [&] { return stateAttribute (*host, "kitCode") == code; }));
    EXPECT_NE (code, kitCode);
    EXPECT_EQ (stateAttribute (*host, "patch"), patch);
    EXPECT_EQ (stateAttribute (*host, "melody"), melody);
    EXPECT_EQ (identityOnDisk().melodies, before.melodies);
}

TEST_F (ShellTest, SavedStateRestoresTheSameSoundMelodyAndKitElsewhere)
{
    host->setChoice ("Style", 2);
    const auto state = host->getState();
    const auto patch = stateAttribute (*host, "patch");
    const auto melody = stateAttribute (*host, "melody");
    EXPECT_TRUE (melody.contains (";"));
    host->setChoice ("Mode", 1);
    const auto kick = hitAt (*host, 0);

    // A fresh instance of another user (another identity folder) restores the same things.
    const auto otherUser = juce::File::createTempFile ("kivo-other-user");
    otherUser.createDirectory();
    const juce::String ownConfig = std::getenv ("XDG_CONFIG_HOME");
    ::setenv ("XDG_CONFIG_HOME", otherUser.getFullPathName().toRawUTF8(), 1);
    auto other = loadInstance();
    ::setenv ("XDG_CONFIG_HOME", ownConfig.toRawUTF8(), 1);
    ASSERT_NE (other, nullptr);
    ASSERT_TRUE (waitFor (*other, [&] { return patchCode (*other).isNotEmpty(); }));
    ASSERT_NE (stateAttribute (*other, "patch"), patch);

    other->setState (state);
    ASSERT_TRUE (waitFor (*other, [&] { return stateAttribute (*other, "patch") == patch; }));
    EXPECT_EQ (stateAttribute (*other, "melody"), melody);
    EXPECT_EQ (other->parameter ("Style")->getCurrentValueAsText(), "Hypnotic");
    EXPECT_EQ (other->parameter ("Mode")->getCurrentValueAsText(), "Synth");
    other->setChoice ("Mode", 1);
    const auto otherKick = hitAt (*other, 0);
    for (int i = 0; i < 48000; ++i)
        ASSERT_EQ (otherKick.getSample (0, i), kick.getSample (0, i)) << i;

    other.reset();
    otherUser.deleteRecursively();
}

TEST_F (ShellTest, DamagedChunksChangeNothing)
{
    host->setChoice ("Style", 3);
    const auto state = host->getPluginChunk();
    const auto patch = stateAttribute (*host, "patch");
    host->setChoice ("Style", 1);

    std::vector<juce::MemoryBlock> damaged;
    damaged.emplace_back();                                      // zero length
    damaged.emplace_back (state.getData(), 8);                   // header only
    // Cut short anywhere: inside the header, the patch text, the parameters, before the zero byte. The
    // host's copy may carry the wrapper's own data after the chunk, so cut relative to the chunk.
    const auto chunkSize = 9 + (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (state.getData()) + 4);
    ASSERT_LE (chunkSize, state.getSize());
    for (const auto cut : { (size_t) 9, (size_t) 64, (size_t) 300, chunkSize / 3, chunkSize / 2, chunkSize - 2 })
        damaged.emplace_back (state.getData(), cut);
    auto wrongMagic = state;
    static_cast<char*> (wrongMagic.getData())[0] ^= 1;
    damaged.push_back (wrongMagic);
    juce::MemoryBlock notXml;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("KivoSynth"), notXml);
    damaged.push_back (notXml); // valid XML without a patch
    juce::MemoryBlock text;
    text.append ("VC2!\x05\0\0\0<<<<<\0", 14);
    damaged.push_back (text);
    std::mt19937 random (3);
    for (int i = 0; i < 20; ++i)
    {
        juce::MemoryBlock noise (1 + random() % 300);
        for (size_t b = 0; b < noise.getSize(); ++b)
            noise[b] = (char) random();
        if (i % 2 == 0 && noise.getSize() >= 4)
            noise.copyFrom (state.getData(), 0, 4); // right magic, random rest
        damaged.push_back (noise);
    }

    for (const auto& chunk : damaged)
        host->setPluginChunk (chunk);
    host->process (4800);
    HeadlessHost::pump (50);
    EXPECT_EQ (stateAttribute (*host, "patch"), patch);
    EXPECT_EQ (host->parameter ("Style")->getCurrentValueAsText(), "Dub");
}

TEST_F (ShellTest, OfTwoQuickRestoresOnlyTheSecondCommits)
{
    const auto first = host->getState();
    const auto firstPatch = stateAttribute (*host, "patch");
    // The press is handled on the message thread: the code it takes is the one the identity offers now.
    const auto before = identityOnDisk();
    press (*host, "New Sound");
    ASSERT_TRUE (waitFor (*host, [&] { return patchCode (*host) == juce::String (codeFor (before.sounds)); }));
    const auto second = host->getState();
    const auto secondPatch = stateAttribute (*host, "patch");
    ASSERT_NE (secondPatch, firstPatch);

    auto fresh = loadInstance();
    ASSERT_TRUE (waitFor (*fresh, [&] { return patchCode (*fresh).isNotEmpty(); }));
    const auto ownPatch = stateAttribute (*fresh, "patch");
    ASSERT_NE (ownPatch, secondPatch);
    ASSERT_NE (ownPatch, firstPatch);

    // Every state the instance shows on its way is its own sound or the second restore: the first one,
    // overtaken, never commits.
    std::set<juce::String> seen;
    fresh->setState (first);
    fresh->setState (second);
    ASSERT_TRUE (waitFor (*fresh, [&] { seen.insert (stateAttribute (*fresh, "patch")); return stateAttribute (*fresh, "patch") == secondPatch; }));
    fresh->process (48000);
    HeadlessHost::pump (100);
    seen.insert (stateAttribute (*fresh, "patch"));
    EXPECT_EQ (stateAttribute (*fresh, "patch"), secondPatch);
    for (const auto& patch : seen)
        EXPECT_TRUE (patch == ownPatch || patch == secondPatch) << "an overtaken restore committed:\n" << patch;
}

TEST_F (HostTest, DestroyingAnInstanceWhileItsJobsRunIsSafe)
{
    // Destroyed with presses unhandled, jobs queued, one running and completions in flight. Whatever
    // it left behind must end with it: once it is gone no press of it takes a code and no job of it
    // runs on (the sanitizer builds report any touch of the freed instance), however long the message
    // loop runs on. A new instance then starts cleanly from the next code.
    constexpr int presses = 4;
    constexpr int settleMs = 1500; // far longer than the jobs a destroyed instance could leave running
    for (const int pumpMs : { 0, 20, 200 })
    {
        SCOPED_TRACE (pumpMs);
        auto instance = loadInstance();
        ASSERT_NE (instance, nullptr);
        // Codes are taken on the job thread: the first sound's may come after this reading.
        const auto loaded = identityOnDisk();
        for (int i = 0; i < presses; ++i)
            press (*instance, "New Sound");
        HeadlessHost::pump (pumpMs);
        instance.reset();

        const auto atDestruction = identityOnDisk();
        EXPECT_LE (atDestruction.sounds, loaded.sounds + 1 + presses) << "one code a press at most";
        EXPECT_EQ (atDestruction.sounds - loaded.sounds, atDestruction.melodies - loaded.melodies);
        HeadlessHost::pump (settleMs);
        EXPECT_EQ (identityOnDisk(), atDestruction);
    }

    const auto next = identityOnDisk();
    auto fresh = loadInstance();
    // The first sound takes its code on the job thread.
    ASSERT_TRUE (waitFor (*fresh, [&] { return patchCode (*fresh).isNotEmpty(); }));
    const auto taken = identityOnDisk();
    ASSERT_GT (taken.sounds, next.sounds);
    EXPECT_EQ (patchCode (*fresh), juce::String (kivo::SoundGenerator (taken.key).makeCode ((std::uint64_t) taken.sounds - 1)));
    fresh->sendMidi (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 110));
    EXPECT_GT (rms (render (*fresh, 24000)), 1e-3f);
}
