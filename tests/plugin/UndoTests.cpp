// Undo and Redo through the built bundle, as a host drives them: switches turned on and off, the
// sound read back from the saved state.
#include "HostFixture.h"

#include "generator/Identity.h"

#include <string>
#include <vector>

namespace
{

class UndoTest : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // Every test starts only once the instance plays a sound with a code.
        ASSERT_TRUE (waitFor (*host, [this] { return patchCode (*host).isNotEmpty(); })) << "no first sound";
    }

    /** Presses a switch and waits until the sound's code (or, for kits, the kit's code) reads `expected`. */
    bool pressAndWaitFor (const char* name, const juce::String& expected, const char* attribute = nullptr)
    {
        press (*host, name);
        return waitFor (*host, [&] { return current (attribute) == expected; }, 30000);
    }

    juce::String current (const char* attribute = nullptr)
    {
        // Without an attribute the sound's code is read; with one, e.g. "kitCode", that state
        // attribute is.
        return attribute == nullptr ? patchCode (*host) : stateAttribute (*host, attribute);
    }

    /** Presses a switch, lets the instance settle, and returns the code it then plays. */
    juce::String pressAndSettle (const char* name, const char* attribute = nullptr)
    {
        press (*host, name);
        // Used where no change is expected, so there is nothing to wait for: 40 blocks of 512
        // samples with pumping in between give the press time to act before the code is read.
        for (int i = 0; i < 40; ++i)
        {
            host->process (512);
            HeadlessHost::pump (5);
        }
        return current (attribute);
    }

    static kivo::Identity identityNow()
    {
        // Loads the counters anew on each call, so two calls taken at different moments can be
        // compared.
        kivo::Identity identity;
        identity.load();
        return identity;
    }
};

TEST_F (UndoTest, UndoAndRedoStepThroughTheSoundsWithoutTakingCodes)
{
    std::vector<juce::String> codes { current() };
    // Ends with four codes: the first sound and three new ones, codes[3] being the one playing.
    for (int i = 0; i < 3; ++i)
    {
        press (*host, "New Sound");
        const auto before = codes.back();
        ASSERT_TRUE (waitFor (*host, [&] { return current() != before; }, 30000));
        codes.push_back (current());
    }
    // Taken after the last new sound; stepping through the history must leave these counters where
    // they are.
    const auto counters = identityNow();

    // From codes[3], two Undos reach codes[1] and a Redo returns to codes[2].
    ASSERT_TRUE (pressAndWaitFor ("Undo", codes[2]));
    ASSERT_TRUE (pressAndWaitFor ("Undo", codes[1]));
    ASSERT_TRUE (pressAndWaitFor ("Redo", codes[2]));

    const auto after = identityNow();
    EXPECT_EQ (after.sounds, counters.sounds);
    EXPECT_EQ (after.melodies, counters.melodies);

    // The whole sound comes back, not only its code: patch text and melody of the step.
    ASSERT_TRUE (pressAndWaitFor ("Undo", codes[1]));
    const auto patch = stateAttribute (*host, "patch");
    const auto melody = stateAttribute (*host, "melody");
    ASSERT_TRUE (pressAndWaitFor ("Redo", codes[2]));
    ASSERT_TRUE (pressAndWaitFor ("Undo", codes[1]));
    EXPECT_EQ (stateAttribute (*host, "patch"), patch);
    EXPECT_EQ (stateAttribute (*host, "melody"), melody);
}

TEST_F (UndoTest, UndoAtTheStartAndRedoAtTheEndChangeNothing)
{
    const auto first = current();
    // With a single sound in the history, neither switch has a step to move to.
    EXPECT_EQ (pressAndSettle ("Undo"), first);
    EXPECT_EQ (pressAndSettle ("Redo"), first);

    press (*host, "New Sound");
    ASSERT_TRUE (waitFor (*host, [&] { return current() != first; }, 30000));
    const auto second = current();
    // Redo right after a new sound has nothing ahead of it.
    EXPECT_EQ (pressAndSettle ("Redo"), second);

    // A new sound after an Undo drops the steps Redo would have brought back.
    ASSERT_TRUE (pressAndWaitFor ("Undo", first));
    press (*host, "New Sound");
    ASSERT_TRUE (waitFor (*host, [&] { return current() != first; }, 30000));
    const auto third = current();
    // The new sound is expected to differ from the dropped one, and Redo then has nothing ahead.
    EXPECT_NE (third, second);
    EXPECT_EQ (pressAndSettle ("Redo"), third);
    // Only first and third remain, so one Undo from third goes straight to first.
    ASSERT_TRUE (pressAndWaitFor ("Undo", first));
}

TEST_F (UndoTest, TheHistoryIsSavedWithTheProject)
{
    const auto first = current();
    press (*host, "New Sound");
    ASSERT_TRUE (waitFor (*host, [&] { return current() != first; }, 30000));
    const auto second = current();
    const auto saved = host->getPluginChunk();

    auto reopened = loadInstance();
    ASSERT_NE (reopened, nullptr);
    reopened->setPluginChunk (saved);
    // The restored chunk carries the history, so the fresh instance plays the saved second sound
    // and Undo can reach first.
    ASSERT_TRUE (waitFor (*reopened, [&] { return patchCode (*reopened) == second; }, 30000));
    press (*reopened, "Undo");
    EXPECT_TRUE (waitFor (*reopened, [&] { return patchCode (*reopened) == first; }, 30000));
}

TEST_F (UndoTest, AProjectSavedWithoutHistoryRestoresAsBefore)
{
    const auto saved = host->getPluginChunk();
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    xml->deleteAllChildElementsWithTagName ("HISTORY");
    const auto patch = xml->getStringAttribute ("patch");
    juce::MemoryBlock old;
    juce::AudioProcessor::copyXmlToBinary (*xml, old);

    auto reopened = loadInstance();
    ASSERT_NE (reopened, nullptr);
    const auto own = patchCode (*reopened);
    reopened->setPluginChunk (old);
    ASSERT_TRUE (waitFor (*reopened, [&] { return stateAttribute (*reopened, "patch") == patch; }, 30000));
    // Its history is the restored sound alone: Undo changes nothing.
    press (*reopened, "Undo");
    // Same settling as pressAndSettle, written out because that helper drives only the fixture's
    // own host.
    for (int i = 0; i < 40; ++i)
    {
        reopened->process (512);
        HeadlessHost::pump (5);
    }
    EXPECT_EQ (stateAttribute (*reopened, "patch"), patch);
}

TEST_F (UndoTest, InDrumsModeUndoBringsBackThePreviousKit)
{
    host->setParameter ("Mode", 1.0f);
    const auto patch = stateAttribute (*host, "patch");
    const auto firstKit = current ("kitCode");
    press (*host, "New Sound");
    // New Sound in this mode changes kitCode and leaves the patch as it was.
    ASSERT_TRUE (waitFor (*host, [&] { return current ("kitCode") != firstKit; }, 30000));
    EXPECT_EQ (stateAttribute (*host, "patch"), patch);

    // Undo here is judged by kitCode, and the patch still does not change.
    ASSERT_TRUE (pressAndWaitFor ("Undo", firstKit, "kitCode"));
    EXPECT_EQ (stateAttribute (*host, "patch"), patch);
}

} // namespace
