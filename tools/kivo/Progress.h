#pragma once

#include "Commands.h"

#include <string>

namespace kivo::tool
{

/** One self-overwriting status line on a terminal's error stream while a long command works; nothing
    anywhere else. The line is wiped when the work ends, so only the result stays on screen. */
class Progress
{
public:
    explicit Progress (Console& console) : console (console) {}
    ~Progress();

    Progress (const Progress&) = delete;
    Progress& operator= (const Progress&) = delete;

    void show (const std::string& what);
    /** Wipes the line, before the result is printed on the same terminal. */
    void clear();

private:
    Console& console;
    bool shown = false;
};

} // namespace kivo::tool
