/*
 * Runs the kivo command line with CLI11. Each command group registers its sub-commands against one
 * shared Console, and exactly one sub-command must be given. Parse failures return 2; otherwise
 * the status the commands left in the Console is returned.
 */
#include "Commands.h"

#include <CLI/CLI.hpp>

#include <ostream>

namespace kivo::tool
{

int run (int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err)
{
    Console console { in, out, err };
    CLI::App app { "kivo: make, vary, render and export sounds of the Kivo t Synth without a DAW", "kivo" };
    app.require_subcommand (1);
    addPatchCommands (app, console);

    try
    {
        app.parse (argc, argv);
    }
    catch (const CLI::CallForHelp& e)
    {
        return app.exit (e, out, err);
    }
    catch (const CLI::ParseError& e)
    {
        // A parse error with exit code zero is a requested exit other than help, so it is printed
        // by CLI11 rather than as a failure.
        if (e.get_exit_code() == 0)
            return app.exit (e, out, err);
        err << "kivo: " << e.what() << "\n";
        return 2;
    }
    return console.status;
}

} // namespace kivo::tool
