#include "sound/SoundHistory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo
{
namespace
{

SoundHistory::Step step (int n)
{
    SoundHistory::Step s;
    s.patch.code = "S" + std::to_string (n);
    s.kit.kitCode = s.patch.code;
    return s;
}

std::string currentCode (const SoundHistory& history)
{
    return history.current() != nullptr ? history.current()->patch.code : std::string ("-");
}

/** Plays a script of actions: digits commit that sound, 'u' undoes, 'r' redoes; returns the current
    sound after each action. */
std::vector<std::string> play (SoundHistory& history, const std::string& script)
{
    std::vector<std::string> seen;
    for (const char action : script)
    {
        if (action == 'u')
            history.undo();
        else if (action == 'r')
            history.redo();
        else
            history.commit (step (action - '0'));
        seen.push_back (currentCode (history));
    }
    return seen;
}

TEST (SoundHistory, UndoAndRedoWalkTheSoundsAsInAnEditor)
{
    struct Case { const char* script; std::vector<std::string> seen; };
    const Case cases[] = {
        // Three sounds, back twice, forward once.
        { "123uur", { "S1", "S2", "S3", "S2", "S1", "S2" } },
        // Undo at the start and Redo at the end change nothing.
        { "u1ur2rr", { "-", "S1", "S1", "S1", "S2", "S2", "S2" } },
        // A new sound after an Undo drops the redo steps.
        { "123uu4rr", { "S1", "S2", "S3", "S2", "S1", "S4", "S4", "S4" } },
        { "123u4uu", { "S1", "S2", "S3", "S2", "S4", "S2", "S1" } },
    };
    for (const auto& c : cases)
    {
        SoundHistory history;
        EXPECT_EQ (play (history, c.script), c.seen) << c.script;
    }
}

TEST (SoundHistory, KeepsTheLastThirtyTwoStepsBack)
{
    SoundHistory history;
    for (int n = 0; n < 50; ++n)
        history.commit (step (n));
    int back = 0;
    while (history.undo())
        ++back;
    EXPECT_EQ (back, (int) SoundHistory::maxSteps);
    EXPECT_EQ (currentCode (history), "S" + std::to_string (49 - (int) SoundHistory::maxSteps));
}

TEST (SoundHistory, SavedStepsComeBackWithTheirPosition)
{
    SoundHistory history;
    play (history, "1234uu");
    SoundHistory restored;
    restored.assign (history.all(), history.currentIndex());
    EXPECT_EQ (currentCode (restored), "S2");
    EXPECT_EQ (restored.undo()->patch.code, "S1");
    EXPECT_EQ (restored.redo()->patch.code, "S2");
    EXPECT_EQ (restored.redo()->patch.code, "S3");

    // A damaged position selects the newest step; too many steps keep the newest.
    std::vector<SoundHistory::Step> many;
    for (int n = 0; n < 40; ++n)
        many.push_back (step (n));
    restored.assign (many, 1000);
    EXPECT_EQ (currentCode (restored), "S39");
    EXPECT_EQ (restored.all().size(), SoundHistory::maxSteps + 1);
    restored.assign (many, 39 - 5);
    EXPECT_EQ (currentCode (restored), "S34");
    restored.assign (many, 0);
    EXPECT_EQ (currentCode (restored), "S7");
    restored.assign ({}, 3);
    EXPECT_EQ (restored.current(), nullptr);
    EXPECT_FALSE (restored.undo());
    EXPECT_FALSE (restored.redo());
}

} // namespace
} // namespace kivo
