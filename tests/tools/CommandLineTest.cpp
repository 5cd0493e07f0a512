// The conventions users know from other command-line tools: a version to print, and a mistyped
// command or option answered with the one they most likely meant.

#include "ToolTest.h"

#include <gtest/gtest.h>

namespace
{
using kivo::tool::test::kivo;

TEST (CommandLine, TheVersionComesFromTheProject)
{
    for (const char* flag : { "--version", "-V" })
    {
        const auto run = kivo ({ flag });
        EXPECT_EQ (run.status, 0) << flag;
        EXPECT_EQ (run.out, std::string ("kivo ") + KIVO_VERSION + "\n") << flag;
    }
}

TEST (CommandLine, AMistypedCommandIsAnsweredWithTheNearestOne)
{
    struct Case
    {
        const char* typed;
        const char* message;
    };
    const Case cases[] {
        { "nwe", "kivo: no command 'nwe'; did you mean 'new'?" },            // two letters swapped
        { "hisotry", "kivo: no command 'hisotry'; did you mean 'history'?" },
        { "rendr", "kivo: no command 'rendr'; did you mean 'render'?" },     // a letter left out
        { "xyzzy", "kivo: no command 'xyzzy' (kivo --help lists them)" },   // nothing near: no guess
    };
    for (const auto& c : cases)
    {
        const auto run = kivo ({ c.typed });
        EXPECT_EQ (run.status, 2) << c.typed;
        EXPECT_NE (run.err.find (c.message), std::string::npos) << c.typed << ": " << run.err;
        EXPECT_EQ (run.err.find ("subcommand"), std::string::npos) << "the parser's own wording: " << run.err;
    }
}
TEST (CommandLine, EveryCommandsHelpShowsItsOwnExamplesAndNamesValuesInWords)
{
    // A command without examples of its own used to print the tool's: the reader of `kivo patch
    // --help` learnt how to make a new sound. What an option takes reads as a word ("NUMBER",
    // "FILE"), never as the parser's types.
    const std::vector<std::vector<std::string>> commands {
        { "new" }, { "vary" }, { "recall" }, { "history" }, { "star" }, { "unstar" }, { "note" },
        { "gallery" }, { "render" }, { "code" }, { "dna" }, { "candidate" }, { "generate" }, { "melody" },
        { "groove" }, { "midi" }, { "midi", "melody" }, { "midi", "drums" }, { "kit" }, { "patch" },
        { "patch", "default" }, { "patch", "normalize" }, { "help" },
    };
    for (auto command : commands)
    {
        std::string path;
        for (const auto& word : command)
            path += (path.empty() ? "" : " ") + word;
        command.push_back ("--help");
        const auto run = kivo (command);
        EXPECT_EQ (run.status, 0) << path;
        EXPECT_NE (run.out.find ("Example"), std::string::npos) << path << " shows no example";
        EXPECT_NE (run.out.find ("\n  kivo " + path), std::string::npos) << path << "'s examples are not of " << path;
        EXPECT_EQ (run.out.find ("usage and examples of one command"), std::string::npos) << path << " shows the tool's examples";
        for (const char* parserWord : { " TEXT", " INT", " UINT", " FLOAT", ":PATH", "REQUIRED", "Excludes" })
            EXPECT_EQ (run.out.find (parserWord), std::string::npos) << path << " shows '" << parserWord << "'";
    }

    struct Shown
    {
        std::vector<std::string> command;
        const char* line;
    };
    const Shown shown[] {
        { { "new", "--help" }, "  --count NUMBER (1 to 10000), default 1\n" },
        { { "render", "--help" }, "  --patch FILE, required " },
        { { "history", "--help" }, "  --since DATE " },
        { { "code", "--help" }, "  --key HEX, not with --key-text\n" },
    };
    for (const auto& s : shown)
        EXPECT_NE (kivo (s.command).out.find (s.line), std::string::npos) << s.command[0] << ": " << s.line;
}

TEST (CommandLine, AMistypedOptionIsNamedWithTheNearestOneOfItsCommand)
{
    struct Case
    {
        std::vector<std::string> typed;
        const char* message;
    };
    const Case cases[] {
        { { "new", "--categroy", "bass" }, "kivo: 'new' has no option '--categroy'; did you mean '--category'? (kivo new --help lists them)\n" },
        { { "new", "--categroy=bass" }, "kivo: 'new' has no option '--categroy'; did you mean '--category'?" },
        { { "history", "--starrd" }, "kivo: 'history' has no option '--starrd'; did you mean '--starred'?" },
        // The typo is why the required option is missing: it is named, not the requirement.
        { { "render", "--ptach", "p.txt" }, "kivo: 'render' has no option '--ptach'; did you mean '--patch'?" },
        { { "patch", "normalize", "--fnord", "p.txt" }, "kivo: 'patch normalize' has no option '--fnord' (kivo patch normalize --help lists them)\n" },
        { { "new", "bass" }, "kivo: 'new' takes no 'bass' (kivo new --help shows what it takes)\n" },
    };
    for (const auto& c : cases)
    {
        const auto run = kivo (c.typed);
        const auto typed = c.typed[0] + " " + c.typed[1];
        EXPECT_EQ (run.status, 2) << typed;
        EXPECT_EQ (run.err.rfind (c.message, 0), 0u) << typed << ": " << run.err;
        EXPECT_EQ (run.err.find ("not expected"), std::string::npos) << "the parser's own wording: " << run.err;
        EXPECT_TRUE (run.out.empty()) << typed;
    }
}
} // namespace
