#pragma once

#include <iosfwd>

namespace CLI
{
class App;
}

namespace kivo::tool
{

/** The streams a command reads and writes, so that tests can run commands in-process. */
struct Console
{
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    int status = 0;
};

/** Runs the `kivo` command line; returns the exit status (2 for usage errors, 1 for I/O errors). */
int run (int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err);

// Each group of commands adds its sub-commands to the application.
void addPatchCommands (CLI::App& app, Console& console);

} // namespace kivo::tool
