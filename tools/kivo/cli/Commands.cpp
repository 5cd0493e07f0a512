#include "Commands.h"

#include "NearestName.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <exception>
#include <iostream>
#include <ostream>
#include <unistd.h>

namespace kivo::tool
{

namespace
{
constexpr const char* examples = R"(
Examples:
  kivo new                                   make a sound with its melody, drums, kit and preview
  kivo new --category bass --style dub --out ~/sounds
  kivo new --count 20 --gallery              twenty sounds on every core, and a page to audition them
  kivo vary kivo-sounds/AB23CDE45/patch.txt  a variation of a sound you like
  kivo recall AB23CDE45                      rebuild a sound from your library by its code
  kivo history --category bass --starred     the sounds you made, newest first
  kivo star AB23CDE45                        mark a sound to find it again
  kivo gallery --from-library --starred      a page with your starred sounds, their pictures and players
  kivo render --patch patch.txt --midi song.mid --out song.wav
  kivo help new                              usage and examples of one command
)";
}

int run (int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err)
{
    Console console { in, out, err };
    // Only a person watching a terminal wants the progress line; logs and pipes get the summary alone.
    console.interactive = &err == &std::cerr && ::isatty (STDERR_FILENO) == 1;

    CLI::App app { "kivo: make, vary, render and export sounds of the Kivo t Synth without a DAW", "kivo" };
    app.footer (examples);
    app.require_subcommand (1);
    addSoundCommands (app, console);
    addHistoryCommand (app, console);
    addLibraryEditCommands (app, console);
    addGalleryCommand (app, console);
    addRenderCommand (app, console);
    addGeneratorCommands (app, console);
    addPatternCommands (app, console);
    addPatchCommands (app, console);
    addHelpCommand (app, console);
    app.set_version_flag ("-V,--version", std::string ("kivo ") + KIVO_VERSION, "Print the version and exit");

    // A mistyped command is named with the one the user most likely meant, in the tool's own words.
    const auto commands = app.get_subcommands ([] (CLI::App*) { return true; });
    const auto known = [&commands] (const std::string& word)
    { return std::any_of (commands.begin(), commands.end(), [&word] (CLI::App* c) { return c->check_name (word); }); };
    if (argc > 1 && argv[1][0] != '-' && ! known (argv[1]))
    {
        std::vector<std::string> names;
        for (const auto* command : commands)
            names.push_back (command->get_name());
        const auto meant = nearestName (argv[1], names);
        err << "kivo: no command '" << argv[1] << "'";
        if (! meant.empty())
            err << "; did you mean '" << meant << "'?";
        err << " (kivo --help lists them)\n";
        return usageStatus;
    }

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
        if (e.get_exit_code() == 0)
            return app.exit (e, out, err);
        err << "kivo: " << e.what() << "\n";
        return usageStatus;
    }
    catch (const Failure& e)
    {
        err << "kivo: " << e.what() << "\n";
        return e.status;
    }
    catch (const std::exception& e)
    {
        err << "kivo: " << e.what() << "\n";
        return ioStatus;
    }
    return console.status;
}

} // namespace kivo::tool
