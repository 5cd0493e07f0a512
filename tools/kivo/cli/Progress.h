#pragma once

#include "Commands.h"

#include <chrono>
#include <string>

namespace kivo::tool
{

/** One self-overwriting status line on a terminal's error stream while a long command works; nothing
    anywhere else (but for the steps of a count, see `count`). The line is wiped when the work ends, so only
    the result stays on screen. */
class Progress
{
public:
    explicit Progress (Console& console) : console (console) {}
    ~Progress();

    Progress (const Progress&) = delete;
    Progress& operator= (const Progress&) = delete;

    void show (const std::string& what);
    /** Work counted in steps, `done` of `total`: on a terminal a bar with the time taken, redrawn in place;
        elsewhere one plain line per step that names what it finished (`what`), so a log shows how far a
        long batch came. An empty `what` only refreshes the bar. */
    void count (int done, int total, const std::string& what);
    /** Wipes the line, before the result is printed on the same terminal. */
    void clear();

private:
    Console& console;
    bool shown = false;
    std::string drawn; // the bar on screen, not drawn again while it reads the same
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

} // namespace kivo::tool
