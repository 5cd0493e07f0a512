#include "ToolTest.h"

#include "generator/Identity.h"
#include "generator/SoundGenerator.h"
#include "library/SoundLibrary.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kivo::tool::test
{
namespace
{

namespace fs = std::filesystem;

/** Puts `identity` in place with an empty sound library: the codes the library holds are never handed
    out again, so only a user without sounds takes the same codes once more. */
void startOver (const Identity& identity)
{
    fs::remove_all (SoundLibrary::defaultFile().parent_path());
    ASSERT_TRUE (identity.save());
}

/** A fresh identity with a fixed key and no code taken yet: each run below starts from the same point. */
void resetIdentity()
{
    Identity identity;
    identity.key = UserKey::fromString ("kivo batch test");
    identity.hasKey = true;
    startOver (identity);
}

Identity storedIdentity()
{
    Identity identity;
    identity.load();
    return identity;
}

/** Every file below `root` with its bytes, by relative path. */
std::map<std::string, std::string> contentsOf (const fs::path& root)
{
    std::map<std::string, std::string> contents;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator (root, error))
        contents[fs::relative (entry.path(), root).string()] = entry.is_regular_file() ? readText (entry.path()) : "<folder>";
    return contents;
}

std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream (text);
    for (std::string line; std::getline (stream, line);)
        lines.push_back (line);
    return lines;
}

/** The codes at the start of the lines that name a sound (a code is nine letters and digits). */
std::vector<std::string> codesAtLineStarts (const std::string& text, const std::string& prefix = {})
{
    std::vector<std::string> codes;
    for (const auto& line : linesOf (text))
        if (line.rfind (prefix, 0) == 0 && line.size() >= prefix.size() + 9 && (line.size() == prefix.size() + 9 || line[prefix.size() + 9] == ' '))
            codes.push_back (line.substr (prefix.size(), 9));
    return codes;
}

/** The sound folder is complete: the files a single run writes, each non-empty. */
void expectCompleteSound (const fs::path& folder)
{
    for (const auto* file : { "patch.txt", "melody.mid", "drums.mid", "preview.wav", "kit/Kick.wav" })
    {
        std::error_code error;
        EXPECT_TRUE (fs::is_regular_file (folder / file, error) && fs::file_size (folder / file, error) > 0)
            << folder / file;
    }
}

/** No code is lost: each code the identity handed out is either a complete folder in `out` or listed
    on the error stream as taken but not written; and nothing half-written is left. Returns the number
    written. */
int expectEveryCodeAccountedFor (const fs::path& out, const std::string& err, const std::set<std::string>& foreign = {})
{
    const auto identity = storedIdentity();
    const SoundGenerator generator (identity.key);
    const auto listedCodes = codesAtLineStarts (err, "kivo:   ");
    const std::set<std::string> listed (listedCodes.begin(), listedCodes.end());
    int written = 0;
    for (std::int64_t counter = 0; counter < identity.sounds; ++counter)
    {
        const auto code = generator.makeCode ((std::uint64_t) counter);
        const bool isListed = listed.count (code) > 0;
        const bool isWritten = fs::exists (out / code) && foreign.count (code) == 0;
        EXPECT_NE (isListed, isWritten) << code << " must be written or listed, once:\n" << err;
        if (isWritten)
        {
            expectCompleteSound (out / code);
            ++written;
        }
    }
    EXPECT_EQ (listed.size() + (std::size_t) written, (std::size_t) identity.sounds) << "only taken codes are listed:\n" << err;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator (out, error))
        EXPECT_NE (entry.path().filename().string()[0], '.') << "a staging folder was left: " << entry.path();
    return written;
}

using BatchCommands = ToolTest;

// The batch makes the very sounds that single runs make, in the order of their codes, on any number of
// threads: a producer's batch and a later single run must never disagree about a code.
TEST_F (BatchCommands, ABatchWritesWhatSingleRunsWriteWhateverTheJobs)
{
    constexpr int count = 3;
    resetIdentity();
    std::vector<std::string> singleCodes;
    for (int i = 0; i < count; ++i)
    {
        const auto single = kivo ({ "new", "--style", "dub", "--out", path ("single") });
        ASSERT_EQ (single.status, 0) << single.err;
        singleCodes.push_back (single.out.substr (single.out.find_first_not_of (' ', 6), 9));
    }
    const auto singles = contentsOf (path ("single"));
    ASSERT_EQ (singles.size(), (std::size_t) count * 15) << "three sound folders of 15 entries";

    const SoundGenerator generator (storedIdentity().key);
    for (const int jobs : { 1, 3 })
    {
        SCOPED_TRACE ("jobs " + std::to_string (jobs));
        resetIdentity();
        const auto out = path ("batch-" + std::to_string (jobs));
        const auto batch = kivo ({ "new", "--count", std::to_string (count), "--jobs", std::to_string (jobs), "--style", "dub",
                                   "--out", out });
        ASSERT_EQ (batch.status, 0) << batch.err;
        EXPECT_TRUE (contentsOf (out) == singles) << "byte for byte the folders of single runs";
        EXPECT_EQ (codesAtLineStarts (batch.out), singleCodes) << "one line per sound, in the order of the codes:\n" << batch.out;
        EXPECT_EQ (codesAtLineStarts (batch.err, "kivo: 1/3 ").size() + codesAtLineStarts (batch.err, "kivo: 2/3 ").size()
                       + codesAtLineStarts (batch.err, "kivo: 3/3 ").size(), 3u)
            << "a plain progress line per sound off a terminal:\n" << batch.err;
        EXPECT_NE (batch.out.find ("3 of 3 sounds written"), std::string::npos) << batch.out;
        const auto identity = storedIdentity();
        EXPECT_EQ (identity.sounds, count);
        EXPECT_EQ (identity.melodies, count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ (singleCodes[(std::size_t) i], generator.makeCode ((std::uint64_t) i));
    }

    // Every sound of a batch is in the library, as a single run's is.
    const auto history = kivo ({ "history", "--json" });
    for (const auto& code : singleCodes)
        EXPECT_NE (history.out.find ("\"" + code + "\""), std::string::npos) << code;
}

TEST_F (BatchCommands, VariationsInABatchAreThoseOfSingleRuns)
{
    constexpr int count = 2;
    resetIdentity();
    const auto parent = kivo ({ "new", "--category", "bass", "--out", path ("parent") });
    ASSERT_EQ (parent.status, 0) << parent.err;
    const auto parentCode = parent.out.substr (parent.out.find_first_not_of (' ', 6), 9);
    const auto patch = path ("parent/" + parentCode + "/patch.txt");

    const auto start = storedIdentity();
    for (int i = 0; i < count; ++i)
        ASSERT_EQ (kivo ({ "vary", patch, "--out", path ("single") }).status, 0);
    const auto singles = contentsOf (path ("single"));
    ASSERT_FALSE (singles.empty());

    startOver (start);
    const auto batch = kivo ({ "vary", patch, "--count", std::to_string (count), "--jobs", "2", "--out", path ("batch") });
    ASSERT_EQ (batch.status, 0) << batch.err;
    EXPECT_TRUE (contentsOf (path ("batch")) == singles);
    const auto identity = storedIdentity();
    EXPECT_EQ (identity.sounds, start.sounds + count);
    EXPECT_EQ (identity.melodies, start.melodies) << "a variation takes no melody counter";
}

// A sound that cannot be written stops the batch; the sounds written stay, and every code taken for a
// sound that was not written is listed with the command that makes it again.
TEST_F (BatchCommands, ASoundThatCannotBeWrittenStopsTheBatchWithoutLosingACode)
{
    resetIdentity();
    const SoundGenerator generator (storedIdentity().key);
    const auto out = path ("sounds");
    const auto blocked = generator.makeCode (1);
    fs::create_directories (out + "/" + blocked);
    writeText (out + "/" + blocked + "/mine.txt", "the user's own file");

    const auto batch = kivo ({ "new", "--count", "6", "--jobs", "1", "--out", out });
    EXPECT_EQ (batch.status, 1) << batch.err;
    EXPECT_NE (batch.err.find ("already exists"), std::string::npos) << batch.err;
    EXPECT_EQ (readText (out + "/" + blocked + "/mine.txt"), "the user's own file");
    EXPECT_NE (batch.err.find ("kivo:   " + blocked + "  kivo recall " + blocked + " --category random --style deep --melody-counter 1"),
               std::string::npos) << batch.err;
    const int written = expectEveryCodeAccountedFor (out, batch.err, { blocked });
    EXPECT_GE (written, 1) << "the sound before the blocked one was written";
    EXPECT_LT (storedIdentity().sounds, 6) << "no sound is begun after the failure is known";
}

// Ctrl-C in a terminal is SIGINT to the process: a real one, to a real kivo.
TEST_F (BatchCommands, CtrlCKeepsFinishedSoundsListsTheCodesItTookAndShowsThemInTheGallery)
{
    constexpr int count = 12;
    resetIdentity();
    const auto out = path ("sounds");
    const auto log = path ("run.txt");
    const pid_t pid = ::fork();
    ASSERT_GE (pid, 0);
    if (pid == 0)
    {
        std::freopen (log.c_str(), "w", stdout);
        std::freopen ((log + ".err").c_str(), "w", stderr);
        ::execl (KIVO_TOOL, KIVO_TOOL, "new", "--count", std::to_string (count).c_str(), "--jobs", "2", "--out", out.c_str(),
                 "--gallery", (char*) nullptr);
        ::_exit (127);
    }

    // Interrupt once the first sound is written, while others are being made.
    const auto soundsWritten = [&]
    {
        int sounds = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator (out, error))
            sounds += entry.path().filename().string()[0] != '.';
        return sounds;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (5);
    while (soundsWritten() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    ASSERT_GT (soundsWritten(), 0) << readText (log + ".err");
    ::kill (pid, SIGINT);
    int status = 0;
    ASSERT_EQ (::waitpid (pid, &status, 0), pid);

    const auto err = readText (log + ".err");
    ASSERT_TRUE (WIFEXITED (status)) << "stopped by its own hand, not killed by the signal:\n" << err;
    EXPECT_EQ (WEXITSTATUS (status), 130) << err;
    EXPECT_NE (err.find ("stopped by Ctrl-C"), std::string::npos) << err;
    const int written = expectEveryCodeAccountedFor (out, err);
    EXPECT_GE (written, 1);
    EXPECT_LT (storedIdentity().sounds, count) << "no code is taken after Ctrl-C:\n" << err;

    // The library and the gallery know exactly the sounds written.
    const auto history = kivo ({ "history", "--json" });
    const auto page = readText (out + "/index.html");
    EXPECT_FALSE (page.empty()) << "no gallery after Ctrl-C:\n" << err;
    const auto identity = storedIdentity();
    const SoundGenerator generator (identity.key);
    for (std::int64_t counter = 0; counter < identity.sounds; ++counter)
    {
        const auto code = generator.makeCode ((std::uint64_t) counter);
        EXPECT_EQ (history.out.find ("\"" + code + "\"") != std::string::npos, fs::exists (out + "/" + code)) << code;
        EXPECT_EQ (page.find (code + "/preview.wav") != std::string::npos, fs::exists (out + "/" + code)) << code;
    }
}

TEST_F (BatchCommands, CountsAndJobsOutOfRangeAreRefusedBeforeACodeIsTaken)
{
    resetIdentity();
    for (const auto& arguments : std::vector<std::vector<std::string>> {
             { "new", "--count", "0" }, { "new", "--count", "10001" }, { "new", "--count", "2.5" },
             { "new", "--count", "3", "--jobs", "0" }, { "vary", "missing.txt", "--count", "2" } })
    {
        auto withOut = arguments;
        withOut.insert (withOut.end(), { "--out", path ("sounds") });
        const auto run = kivo (withOut);
        EXPECT_NE (run.status, 0) << arguments[2];
        EXPECT_EQ (linesOf (run.err).size(), 1u) << run.err;
    }
    EXPECT_EQ (storedIdentity().sounds, 0);
    EXPECT_FALSE (fs::exists (path ("sounds")));
}

// A batch that cannot fit would spend codes on sounds that never arrive and leave the disk full.
TEST_F (BatchCommands, ABatchTheDiskCannotHoldIsRefusedWithTheFiguresBeforeACodeIsTaken)
{
    resetIdentity();
    const auto disk = path ("disk");
    fs::create_directories (disk);
    struct Case { std::vector<std::string> arguments; std::size_t diskBytes; std::string figures; };
    const Case cases[] = {
        { { "new", "--count", "3", "--out", disk }, 4 << 20, "3 sounds need about 21.0 MB and '" + disk + "' has 4.2 MB free" },
        { { "new", "--out", disk + "/deeper" }, 4 << 20, "1 sound needs about 7.0 MB" },
        // It would fit, but only by filling the disk.
        { { "new", "--out", disk }, 7'200'000, "1 sound needs about 7.0 MB and '" + disk + "' has 7.2 MB free, 0.4 MB of which stay free" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.figures);
        const auto run = kivoWithMounts (c.arguments, [&] { return mountSmallDisk (disk, c.diskBytes); });
        if (! run)
            GTEST_SKIP() << "no mount namespace here to make a small disk in";
        EXPECT_EQ (run->status, 1) << run->err;
        EXPECT_EQ (linesOf (run->err).size(), 1u) << run->err;
        EXPECT_NE (run->err.find (c.figures), std::string::npos) << run->err;
        EXPECT_EQ (storedIdentity().sounds, 0) << "no code was taken";
    }
}

} // namespace
} // namespace kivo::tool::test
