/*
 * Checks Progress against a Console built on string streams: on an interactive console it draws
 * one bar on stderr after a wipe, redraws it only when it changes and wipes it on clear, while on
 * a non-interactive one it prints one plain line for each finished step.
 */
#include "kivo/cli/Progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kivo::tool::test
{
namespace
{

// A carriage return, then the ANSI erase-to-end-of-line sequence; every draw and every clear
// starts with it.
constexpr const char* wipe = "\r\033[K";

// The streams are declared before the Console, so they already exist when it is built on them.
struct Streams
{
    std::istringstream in;
    std::ostringstream out, err;
    Console console { in, out, err };
};

// On a terminal the bar is redrawn in place, only when it changes, and gives way completely; in a log
// each finished step is one plain line and nothing else is written.
TEST (Progress, ABarOnATerminalPlainLinesInALog)
{
    {
        Streams terminal;
        terminal.console.interactive = true;
        Progress progress (terminal.console);
        progress.count (1, 4, "AB23CDE45");
        const auto drawn = terminal.err.str();
        EXPECT_EQ (drawn.rfind (std::string (wipe) + "kivo: [", 0), 0u) << drawn;
        EXPECT_NE (drawn.find ("] 1/4  0:0"), std::string::npos) << drawn;
        EXPECT_EQ (drawn.find ('\n'), std::string::npos) << "a bar never scrolls the terminal";
        // The bar sits between "kivo: [" and ']'; '#' marks the filled part and '-' the rest, so
        // the first '-' gives the filled length: one step of four fills 6 of a 24-wide bar.
        const auto bar = drawn.substr (drawn.find ("kivo: [") + 7);
        const auto width = bar.find (']');
        const auto filled = bar.find ('-');
        EXPECT_GE (width, 20u) << drawn;
        EXPECT_EQ (filled, width / 4) << "a quarter of the bar for one step of four: " << drawn;
        EXPECT_EQ (bar.substr (0, width).find_first_not_of ("#-"), std::string::npos) << drawn;

        // The same count with no label must write nothing, since the bar has not changed.
        progress.count (1, 4, {});
        EXPECT_EQ (terminal.err.str(), drawn) << "the same bar is not drawn again";
        progress.clear();
        EXPECT_EQ (terminal.err.str(), drawn + wipe);
        progress.clear();
        // A second clear must write nothing, because there is no bar left to wipe.
        EXPECT_EQ (terminal.err.str(), drawn + wipe) << "nothing to wipe twice";
        progress.count (1, 4, {});
        EXPECT_GT (terminal.err.str().size(), (drawn + wipe).size()) << "a wiped bar comes back";
    }
    {
        Streams log;
        // The console is left non-interactive here, so Progress writes in log form.
        Progress progress (log.console);
        progress.count (1, 2, "AB23CDE45");
        progress.count (1, 2, {});
        progress.show ("writing");
        progress.count (2, 2, "CD45EFG67");
        progress.clear();
        // Only each new step prints, with its label; the repeated count, show and clear add
        // nothing, and stdout stays empty.
        EXPECT_EQ (log.err.str(), "kivo: 1/2 AB23CDE45\nkivo: 2/2 CD45EFG67\n");
        EXPECT_EQ (log.out.str(), "");
    }
}

} // namespace
} // namespace kivo::tool::test
