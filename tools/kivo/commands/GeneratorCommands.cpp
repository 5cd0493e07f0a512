/*
 * Registers four subcommands that expose the sound generator on the command line: code prints the
 * sound code for a key and a counter, dna the key's DNA values, candidate the raw patch of one
 * search attempt, and generate the patch the search returns. Each subcommand keeps its parsed
 * values in a shared_ptr captured by its callback, because CLI11 runs callbacks after parsing,
 * once this function has returned. Keys are resolved, and category and style names parsed, only
 * inside the callbacks, so errors in them appear when the command runs.
 */
#include "kivo/cli/Commands.h"
#include "kivo/cli/Options.h"
#include "kivo/cli/Text.h"

#include "engine/Patch.h"
#include "generator/ChoiceNames.h"
#include "generator/SoundGenerator.h"
#include "seed/UserDna.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>

namespace kivo::tool
{

namespace
{

/** The choices `generate` and `candidate` take. */
struct SearchOptions
{
    // Category defaults to "random" and style to "deep"; both stay text until parseCategory and
    // parseStyle read them in the callback.
    KeyOptions key;
    std::string code;
    std::string category = "random";
    std::string style = "deep";
    int attempt = 0;
};

// Patches drawn by the tool use every character, as the plug-in's do.
constexpr unsigned allCharacters = 0;

// Shared by candidate and generate, so both take the same key, code, category and style options
// with the same defaults.
void addSearchOptions (CLI::App& command, SearchOptions& options)
{
    addKeyOptions (command, options.key);
    command.add_option ("--code", options.code, "Sound code, for example AB23CDE45")->required();
    command.add_option ("--category", options.category,
                       lowerCase (chooseCategoryName) + ", " + listOfNames (categoryNames, ", ") + ", or a code (-1 chooses)")
        ->capture_default_str();
    command.add_option ("--style", options.style, listOfNames (styleNames, ", ") + ", or a code")->capture_default_str();
}

} // namespace

void addGeneratorCommands (CLI::App& app, Console& console)
{
    auto* code = app.add_subcommand ("code", "Print the sound code of the n-th sound of a key");
    auto codeKey = std::make_shared<KeyOptions>();
    // The counter is held in a shared_ptr so that the value CLI11 stores outlives this function
    // for the callback.
    auto counter = std::make_shared<std::uint64_t>();
    addKeyOptions (*code, *codeKey);
    // decimalCounter checks the text before CLI11 stores it into the 64-bit counter.
    code->add_option ("--counter", *counter, "The sound counter")->required()->check (decimalCounter());
    code->footer ("\nExample:\n  kivo code --key-text alice --counter 0\n");
    code->callback ([&console, codeKey, counter]
    {
        // The key is resolved from whichever key option was given, and the generator maps the
        // counter to its code.
        console.out << SoundGenerator (resolveKey (*codeKey)).makeCode (*counter) << "\n";
    });

    auto* dna = app.add_subcommand ("dna", "Print the ten DNA values of a key, one name=value line each");
    auto dnaKey = std::make_shared<KeyOptions>();
    addKeyOptions (*dna, *dnaKey);
    dna->footer ("\nExample:\n  kivo dna --key-text alice\n");
    dna->callback ([&console, dnaKey]
    {
        // dnaFields gives each value with its name, and floatText writes each value as one
        // name=value line.
        for (const auto& field : dnaFields (UserDna::fromKey (resolveKey (*dnaKey))))
            console.out << field.name << "=" << floatText (field.value) << "\n";
    });

    auto* candidate = app.add_subcommand ("candidate", "Print the raw patch one attempt of the search draws");
    auto candidateOptions = std::make_shared<SearchOptions>();
    addSearchOptions (*candidate, *candidateOptions);
    // Any non-negative int is accepted; by the help text, attempts from 40 on draw the fallback
    // patch.
    candidate->add_option ("--attempt", candidateOptions->attempt, "Attempt 0..39; 40 or more is the fallback")
        ->required()
        ->transform (wholeNumberBetween (0, std::numeric_limits<int>::max()));
    candidate->footer ("\nExample:\n  kivo candidate --key-text alice --code AB23CDE45 --category -1 --style raw "
                       "--attempt 3\n");
    candidate->callback ([&console, candidateOptions]
    {
        const auto& o = *candidateOptions;
        const SoundGenerator generator (resolveKey (o.key));
        // Unlike generate, this prints the single patch that the given attempt draws, with no
        // search over attempts.
        console.out << generator
                           .candidate (soundCode (o.code), parseCategory (o.category), parseStyle (o.style),
                                       allCharacters, o.attempt)
                           .serialize();
    });

    auto* generate = app.add_subcommand ("generate", "Print the patch the search returns with an empty history");
    auto generateOptions = std::make_shared<SearchOptions>();
    addSearchOptions (*generate, *generateOptions);
    generate->footer ("\nExample:\n  kivo generate --key-text alice --code AB23CDE45 --category bass --style dub\n");
    generate->callback ([&console, generateOptions]
    {
        const auto& o = *generateOptions;
        const SoundGenerator generator (resolveKey (o.key));
        // The search runs with an empty history, so the same key, code, category and style always
        // print the same patch.
        console.out << generator.generate (soundCode (o.code), parseCategory (o.category), parseStyle (o.style),
                                           allCharacters)
                           .serialize();
    });
}

} // namespace kivo::tool
