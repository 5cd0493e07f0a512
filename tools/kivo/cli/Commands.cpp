#include "Commands.h"

#include "HelpFormatter.h"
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
  kivo serve                                 browse, play, star, note and vary your whole library in a browser
  kivo render --patch patch.txt --midi song.mid --out song.wav
  kivo help new                              usage and examples of one command
)";

/** The command the user named, down to its deepest subcommand ("patch normalize"). */
CLI::App& namedCommand (CLI::App& app)
{
    CLI::App* command = &app;
    while (! command->get_subcommands().empty())
        command = command->get_subcommands().front();
    return *command;
}

/** "patch normalize", as the user types it after the tool's name. */
std::string commandPath (const CLI::App& command)
{
    std::string path = command.get_name();
    for (const auto* parent = command.get_parent(); parent != nullptr && parent->get_parent() != nullptr; parent = parent->get_parent())
        path = parent->get_name() + " " + path;
    return path;
}

/** Words the command did not take, in the tool's own words: the first unknown option with the one
    the user most likely meant, else the first stray word. */
void reportExtras (CLI::App& app, const std::vector<std::string>& extras, std::ostream& err)
{
    const auto& command = namedCommand (app);
    const auto path = commandPath (command);
    const auto help = " (kivo " + path + " --help";
    const auto option = std::find_if (extras.begin(), extras.end(), [] (const std::string& w) { return w.size() > 1 && w[0] == '-'; });
    if (option == extras.end())
    {
        err << "kivo: '" << path << "' takes no '" << extras.front() << "'" << help << " shows what it takes)\n";
        return;
    }
    const auto typed = option->substr (0, option->find ('='));
    std::vector<std::string> names;
    for (const auto* o : command.get_options())
        for (const auto& name : o->get_lnames())
            names.push_back ("--" + name);
    const auto meant = nearestName (typed, names);
    err << "kivo: '" << path << "' has no option '" << typed << "'";
    if (! meant.empty())
        err << "; did you mean '" << meant << "'?";
    err << help << " lists them)\n";
}
}

int run (int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err)
{
    Console console { in, out, err };
    // Only a person watching a terminal wants the progress line; logs and pipes get the summary alone.
    console.interactive = &err == &std::cerr && ::isatty (STDERR_FILENO) == 1;

    CLI::App app { "kivo: make, vary, render and export sounds of the Kivo t Synth without a DAW", "kivo" };
    app.footer (examples);
    // Set before the commands are added: each takes its formatter from the tool.
    app.formatter (std::make_shared<HelpFormatter>());
    app.require_subcommand (1);
    addSoundCommands (app, console);
    addHistoryCommand (app, console);
    addLibraryEditCommands (app, console);
    addGalleryCommand (app, console);
    addServeCommand (app, console);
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
        // Words the command did not take come first: a mistyped option is also why a required one
        // is missing ("--ptach" for "--patch").
        const auto extras = app.remaining (true);
        if (! extras.empty())
            reportExtras (app, extras, err);
        else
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
