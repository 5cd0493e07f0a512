/*
 * Adds "help", which walks the words after it down the tree of subcommands and prints the usage of
 * the command they name. The walk starts at the application, so "kivo help" with no words prints
 * the tool's own usage. A word that names no subcommand is a usage error.
 */
#include "Commands.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kivo::tool
{

void addHelpCommand (CLI::App& app, Console& console)
{
    auto* help = app.add_subcommand ("help", "Show the usage of kivo or of one command, with examples");
    // Shared, so the parsed words outlive this function and reach the callback, which runs during
    // parsing.
    auto path = std::make_shared<std::vector<std::string>>();
    help->add_option ("COMMAND", *path, "A command, for example: new, or: midi drums");
    help->footer ("\nExamples:\n  kivo help\n  kivo help midi drums\n");
    help->callback ([&app, &console, help, path]
    {
        const CLI::App* command = &app;
        std::string usageName = app.get_name();
        for (const auto& name : *path)
        {
            const CLI::App* next = nullptr;
            try
            {
                // The parser throws for an unknown name rather than returning null; the catch
                // leaves `next` null.
                next = command->get_subcommand (name);
            }
            catch (const CLI::OptionNotFound&)
            {
            }
            // "kivo help help" is refused too, as its help would describe only itself.
            if (next == nullptr || next == help)
                throw usageError ("no command '" + name + "'; 'kivo help' lists them");
            // For "midi drums" the usage reads "kivo midi drums".
            usageName += " " + next->get_name();
            command = next;
        }
        // Straight to the formatter: App::help of the application would describe the parsed "help" itself.
        console.out << command->get_formatter()->make_help (command, usageName, CLI::AppFormatMode::Normal);
    });
}

} // namespace kivo::tool
