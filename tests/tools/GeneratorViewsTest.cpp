/*
 * Runs the command-line tool through the fixture's kivo helper and checks that its views (code,
 * dna, candidate, generate and help) print exactly what SoundGenerator and UserDna give in-process
 * for the same key. Each test builds the expected text from a key made by hexKey or
 * UserKey::fromString, then compares it with the child run's captured out, err and status. Bad or
 * out-of-range arguments must end with status 2, one "kivo: " line on stderr, nothing on stdout
 * and no new files beside the config folder. When no key option is given, the tool falls back to
 * the identity saved under the test's config folder.
 */
#include "ToolTest.h"

#include "generator/Identity.h"
#include "generator/SoundGenerator.h"
#include "seed/UserDna.h"

#include <cstdlib>
#include <sstream>

namespace kivo::tool::test
{
namespace
{

// The tool is given this text as --key, and hexKey parses the same text in-process, so both sides
// work from one key.
const std::string keyHex = "00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978";

// Builds in-process the key the tool reads from --key keyHex, so library results can be compared
// with the tool's output.
UserKey hexKey()
{
    UserKey key;
    UserKey::fromHex (keyHex, key);
    return key;
}

using GeneratorViews = ToolTest;

TEST_F (GeneratorViews, CodeIsTheLibrarysCodeForEitherFormOfTheKey)
{
    // One generator per key form. The text form is what --key-text passes, so each counter is
    // checked against both.
    const SoundGenerator byHex (hexKey()), byText (UserKey::fromString ("alice"));
    // The counters include both ends of the unsigned range, 0 and 2^64 - 1, so the tool's parsing
    // must keep the full 64 bits.
    for (const std::uint64_t counter : { 0ull, 1ull, 77ull, 18446744073709551615ull })
    {
        // The tool prints the code followed by one newline and nothing else.
        EXPECT_EQ (kivo ({ "code", "--key", keyHex, "--counter", std::to_string (counter) }).out,
                   byHex.makeCode (counter) + "\n");
        EXPECT_EQ (kivo ({ "code", "--key-text", "alice", "--counter", std::to_string (counter) }).out,
                   byText.makeCode (counter) + "\n");
    }
}

TEST_F (GeneratorViews, DnaListsTheTenFieldsInOrderAndEachValueReadsBackExactly)
{
    const auto run = kivo ({ "dna", "--key", keyHex });
    ASSERT_EQ (run.status, 0) << run.err;

    // Each line is name=value. Splitting at the first '=' keeps whatever follows as the value.
    std::istringstream lines (run.out);
    std::string line;
    // dnaFields gives both the expected order and the values. The loop asserts one line per field,
    // in that order.
    for (const auto& field : dnaFields (UserDna::fromKey (hexKey())))
    {
        ASSERT_TRUE (std::getline (lines, line));
        const auto equals = line.find ('=');
        ASSERT_NE (equals, std::string::npos) << line;
        EXPECT_EQ (line.substr (0, equals), field.name);
        // The fields are floats (or small ints): nine digits give back every bit, as in patch text.
        EXPECT_EQ (std::strtof (line.c_str() + equals + 1, nullptr), (float) field.value) << line;
        // Counts the characters after '='. For example "-1.23456789e-05" has 15, within the 16
        // allowed for nine significant digits plus sign, point and exponent.
        EXPECT_LE (line.size() - equals - 1, 16u) << "9 significant digits at most: " << line;
    }
    EXPECT_FALSE (std::getline (lines, line)) << "only ten lines";
}

TEST_F (GeneratorViews, CandidateAndGeneratePrintTheLibrarysPatches)
{
    const SoundGenerator generator (hexKey());
    // Pairs the text handed to the tool with the number the library call expects. For example
    // "random" and "-1" both give category -1, and "raw" and "3" both give style 3.
    struct Case
    {
        std::string category;
        int categoryCode;
        std::string style;
        int styleCode;
        int attempt;
    };
    const Case cases[] {
        { "-1", -1, "0", 0, 0 },          // a negative option value: the generator chooses the category
        { "random", -1, "raw", 3, 7 },
        { "bass", 1, "dub", 1, 39 },
        { "2", 2, "hypnotic", 2, 40 },    // 40 is the fallback
        { "Atmos", 3, "3", 3, 2 },        // a style by its code, a name in any case
    };
    const std::string code = "AB23CDE45";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.category + " " + c.style);
        const auto candidate = kivo ({ "candidate", "--key", keyHex, "--code", code, "--category", c.category,
                                       "--style", c.style, "--attempt", std::to_string (c.attempt) });
        ASSERT_EQ (candidate.status, 0) << candidate.err;
        // The serialized patch must match the tool's output exactly, with no extra newline.
        EXPECT_EQ (candidate.out, generator.candidate (code, c.categoryCode, c.styleCode, 0, c.attempt).serialize());
    }

    // The code is given in lower case, while the expected patch is built from the upper-case code,
    // so the tool must fold case before generating.
    const auto generated = kivo ({ "generate", "--key", keyHex, "--code", "ab23cde45", "--category", "-1",
                                   "--style", "raw" });
    ASSERT_EQ (generated.status, 0) << generated.err;
    // Style "raw" maps to 3, as in the cases table above.
    EXPECT_EQ (generated.out, generator.generate (code, -1, 3, 0).serialize()) << "lower-case codes are accepted";
}

TEST_F (GeneratorViews, WithoutAKeyOptionTheIdentitysKeyIsUsed)
{
    // No key option and no saved identity exist yet.
    const auto missing = kivo ({ "code", "--counter", "3" });
    EXPECT_EQ (missing.status, 2) << "the views never make a key";
    EXPECT_NE (missing.err.find ("kivo new"), std::string::npos) << missing.err;
    // A refused run must not create the config folder.
    EXPECT_FALSE (std::filesystem::exists (path ("config/Kivo")));

    // The identity is saved under config/Kivo/Synth, so that folder is created first.
    std::filesystem::create_directories (path ("config/Kivo/Synth"));
    Identity identity;
    identity.key = hexKey();
    identity.hasKey = true;
    ASSERT_TRUE (identity.save());
    // The same counter, read through the saved key, gives the library's code for that key.
    EXPECT_EQ (kivo ({ "code", "--counter", "3" }).out, SoundGenerator (hexKey()).makeCode (3) + "\n");
}

TEST_F (GeneratorViews, BadArgumentsExitTwoWithOneLineAndNoOutput)
{
    // Two malformed 64-character keys: one with non-hex letters at the front, one with a leading
    // space.
    auto notHex = keyHex, spaced = keyHex;
    notHex[0] = notHex[1] = 'z';
    spaced[0] = ' ';
    // Every one of these must be refused before any work is done. The empty list gives no command
    // at all.
    const std::vector<std::vector<std::string>> cases {
        { "code", "--key", keyHex.substr (1), "--counter", "1" },                 // 63 digits
        { "code", "--key", notHex, "--counter", "1" },                            // not hexadecimal
        { "code", "--key", spaced, "--counter", "1" },
        { "code", "--key", keyHex, "--key-text", "alice", "--counter", "1" },     // two keys
        { "code", "--key-text", "alice", "--counter" },                           // missing value
        { "code", "--key-text", "alice" },                                        // missing option
        { "code", "--key-text", "alice", "--counter", "-1" },                     // no negative counters
        { "code", "--key-text", "alice", "--counter", "1", "--colour", "red" },   // unknown option
        { "dna", "--key-text", "alice", "extra" },
        { "candidate", "--key-text", "alice", "--code", "AB23CDE45", "--attempt", "-1" },
        { "candidate", "--key-text", "alice", "--code", "AB23CDE4", "--attempt", "1" },   // short code
        { "generate", "--key-text", "alice", "--code", "AB23CDE4O" },                      // O is not in codes
        { "generate", "--key-text", "alice", "--code", "../../etc" },
        { "generate", "--key-text", "alice", "--code", "AB23CDE45", "--category", "drone" },
        { "generate", "--key-text", "alice", "--code", "AB23CDE45", "--style", "" },
        { "compose" },                                                            // unknown command
        {},
    };
    for (const auto& arguments : cases)
    {
        const auto run = kivo (arguments);
        std::string joined;
        for (const auto& a : arguments)
            joined += a + " ";
        SCOPED_TRACE (joined);
        EXPECT_EQ (run.status, 2);
        EXPECT_EQ (run.out, "");
        // rfind at position 0 tests for a prefix: stderr must begin with "kivo: ".
        EXPECT_EQ (run.err.rfind ("kivo: ", 0), 0u) << run.err;
        // The only newline on stderr must be its last character.
        EXPECT_EQ (run.err.find ('\n'), run.err.size() - 1) << "one line: " << run.err;
    }
    // Only the config folder exists afterwards, so none of the refused runs wrote anything.
    EXPECT_EQ (listing (folder), std::vector<std::string> { "config" });
}

TEST_F (GeneratorViews, OutOfRangeNumbersAndEmptyPathsAreRefusedNotReinterpreted)
{
    // Each of these used to run as something else: the code of 2^64 - 1, a random category, Raw, ten
    // sounds, or the current folder.
    const std::vector<std::vector<std::string>> cases {
        { "code", "--key-text", "alice", "--counter", "18446744073709551616" },
        { "code", "--key-text", "alice", "--counter", "99999999999999999999" },
        { "generate", "--key-text", "alice", "--code", "AB23CDE45", "--category", "99" },
        { "generate", "--key-text", "alice", "--code", "AB23CDE45", "--category", "-5" },
        { "generate", "--key-text", "alice", "--code", "AB23CDE45", "--style", "99" },
        { "generate", "--key-text", "alice", "--code", "AB23CDE45", "--style", "-1" },
        { "new", "--count", "1e1" },
        { "new", "--count", "2.0" },
        { "new", "--out", "" },
        { "recall", "AB23CDE45", "--key-text", "alice", "--out", "" },
        { "midi", "melody", "--key-text", "alice", "--code", "AB23CDE45", "--out", "" },
        { "kit", "--key-text", "alice", "--code", "AB23CDE45", "--out", "" },
        { "render", "--patch", "patch.txt", "--midi", "song.mid", "--out", "" },
    };
    for (const auto& arguments : cases)
    {
        const auto run = kivo (arguments);
        std::string joined;
        for (const auto& a : arguments)
            joined += "'" + a + "' ";
        SCOPED_TRACE (joined);
        EXPECT_EQ (run.status, 2);
        EXPECT_EQ (run.out, "");
        EXPECT_EQ (run.err.rfind ("kivo: ", 0), 0u) << run.err;
        EXPECT_EQ (run.err.find ('\n'), run.err.size() - 1) << "one line: " << run.err;
    }
    // Nothing was written by any of the refused runs.
    EXPECT_EQ (listing (folder), std::vector<std::string> { "config" });

    // The ends of the ranges still pass.
    const auto last = kivo ({ "code", "--key-text", "alice", "--counter", "18446744073709551615" });
    EXPECT_EQ (last.status, 0) << last.err;
    EXPECT_EQ (last.out, SoundGenerator (UserKey::fromString ("alice")).makeCode (UINT64_MAX) + "\n");
    // Category -1 and style 3 are the edges of the accepted ranges refused just outside above.
    const auto bounds = kivo ({ "generate", "--key-text", "alice", "--code", "AB23CDE45", "--category", "-1", "--style", "3" });
    EXPECT_EQ (bounds.status, 0) << bounds.err;
}

TEST_F (GeneratorViews, HelpShowsUsageWithExamples)
{
    // Help is asked for in several ways: as a command, as a flag, for a command, after a command,
    // and for a subcommand.
    for (const auto& arguments : std::vector<std::vector<std::string>> {
             { "help" }, { "--help" }, { "help", "new" }, { "new", "--help" }, { "help", "midi", "drums" } })
    {
        const auto run = kivo (arguments);
        EXPECT_EQ (run.status, 0);
        EXPECT_NE (run.out.find ("Usage"), std::string::npos) << run.out;
        EXPECT_NE (run.out.find ("Example"), std::string::npos) << run.out;
    }
    EXPECT_NE (kivo ({ "help", "midi", "drums" }).out.find ("Usage: kivo midi drums"), std::string::npos);
    const auto overview = kivo ({ "help" }).out;
    // The overview lists each command indented by two spaces and followed by a space, which the
    // search "\n  name " matches.
    for (const auto* command : { "new", "vary", "recall", "render", "code", "dna", "candidate", "generate", "melody",
                                 "groove", "midi", "kit", "patch" })
        EXPECT_NE (overview.find (std::string ("\n  ") + command + " "), std::string::npos) << command;
    // Help for an unknown command counts as an argument error.
    EXPECT_EQ (kivo ({ "help", "nonsense" }).status, 2);
}

} // namespace
} // namespace kivo::tool::test
