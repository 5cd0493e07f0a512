/*
 * Registers `patch`, which needs exactly one subcommand. `default` prints the text of a
 * default-constructed Patch. `normalize` reads all of standard input, parses it with
 * Patch::deserialize and prints it serialized again.
 */
#include "kivo/cli/Commands.h"

#include "engine/Patch.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <iterator>
#include <string>

namespace kivo::tool
{

void addPatchCommands (CLI::App& app, Console& console)
{
    auto* patch = app.add_subcommand ("patch", "Patch text: print the default patch or normalise a patch");
    patch->require_subcommand (1);
    patch->footer ("\nExamples:\n  kivo patch default > patch.txt            the default patch, to edit\n"
                   "  kivo patch normalize < mine.txt > patch.txt  a hand-edited patch as the synth reads it\n");

    auto* byDefault = patch->add_subcommand ("default", "Print the default patch's text");
    byDefault->footer ("\nExample:\n  kivo patch default > patch.txt\n");
    byDefault->callback ([&console]
    {
        console.out << Patch().serialize();
    });

    auto* normalize = patch->add_subcommand ("normalize", "Read patch text on standard input, print it sanitized");
    normalize->footer ("\nExample:\n  kivo patch normalize < mine.txt > patch.txt\n");
    normalize->callback ([&console]
    {
        // Reads to the end of the stream without skipping whitespace, so the whole text, newlines
        // included, reaches the parser as one string.
        const std::string text { std::istreambuf_iterator<char> (console.in), std::istreambuf_iterator<char>() };
        console.out << Patch::deserialize (text).serialize();
    });
}

} // namespace kivo::tool
