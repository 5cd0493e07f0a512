// A press is a switch turned on from off, whoever moves it and however often the host repeats a value;
// a project restored with a switch saved on is never a press.

#include "instance/Presses.h"

#include <gtest/gtest.h>

#include <vector>

namespace kivo
{
namespace
{

struct Move
{
    bool on;
    bool restoring;
};

struct SwitchCase
{
    const char* what;
    std::vector<Move> moves;
    int presses;
};

TEST (PressSwitches, CountOnlyTheMovesFromOffToOnThatAreNotARestore)
{
    const SwitchCase cases[] {
        { "one click", { { true, false }, { false, false } }, 1 },
        { "a host that sends on twice", { { true, false }, { true, false } }, 1 },
        { "three clicks", { { true, false }, { false, false }, { true, false }, { false, false }, { true, false } }, 3 },
        { "turned off only", { { false, false } }, 0 },
        { "a project saved with the switch on", { { true, true } }, 0 },
        { "then the host turns it off and the user clicks", { { true, true }, { false, false }, { true, false } }, 1 },
        { "a restore that turns an on switch on again", { { true, false }, { false, false }, { true, true }, { true, false } }, 1 },
    };
    for (const auto& c : cases)
    {
        PressSwitches switches;
        for (const auto& move : c.moves)
            switches.moved (Press::undo, move.on, move.restoring);
        EXPECT_EQ (switches.take (Press::undo), c.presses) << c.what;
        EXPECT_EQ (switches.take (Press::undo), 0) << c.what << ": a press is taken once";
        EXPECT_EQ (switches.take (Press::redo), 0) << c.what << ": the other switches saw nothing";
    }
}

} // namespace
} // namespace kivo
