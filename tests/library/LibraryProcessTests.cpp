#include "LibraryFixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <random>
#include <thread>

// Several plug-in instances and kivo processes write one library at the same time, and any of them may
// die at any moment: these tests run real processes against one file.

namespace kivo::test
{
namespace
{

using namespace std::chrono_literals;

constexpr int numWriters = 8;
constexpr int soundsPerWriter = 40;

std::string codeOf (int i) { return "S" + std::to_string (i); }
std::string timeOf (int i) { return "2026-05-01T00:00:" + std::string (i < 10 ? "0" : "") + std::to_string (i % 60) + ".000Z"; }

/** Runs `work` in a child process; its return value becomes the exit status. */
pid_t spawn (const std::function<int()>& work)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit (work());
    return pid;
}

int exitStatus (pid_t pid)
{
    int status = 0;
    ::waitpid (pid, &status, 0);
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}

using LibraryProcesses = LibraryFixture;

// Every writer starts before the library exists, records every sound (in its own order), some through
// a connection per sound and some through one connection for all: one row per sound, none lost.
TEST_F (LibraryProcesses, ManyWritersAtOnceLeaveOneCompleteRowPerSound)
{
    std::vector<pid_t> writers;
    for (int w = 0; w < numWriters; ++w)
        writers.push_back (spawn ([this, w]
        {
            std::vector<int> order (soundsPerWriter);
            std::iota (order.begin(), order.end(), 0);
            std::shuffle (order.begin(), order.end(), std::mt19937 ((unsigned) w));
            int failures = 0;
            if (w % 2 == 0)
            {
                for (const int i : order)
                    if (const auto status = recordSound (sampleRecord (codeOf (i), timeOf (i)), file); ! status.ok())
                    {
                        std::fprintf (stderr, "writer %d: %s\n", w, status.message.c_str());
                        ++failures;
                    }
            }
            else
            {
                SoundLibrary library (file);
                for (const int i : order)
                    if (const auto status = library.record (sampleRecord (codeOf (i), timeOf (i))); ! status.ok())
                    {
                        std::fprintf (stderr, "writer %d: %s\n", w, status.message.c_str());
                        ++failures;
                    }
            }
            return std::min (failures, 100);
        }));
    for (const auto pid : writers)
        EXPECT_EQ (exitStatus (pid), 0) << "a writer failed to record";

    const SoundLibrary library (file, SoundLibrary::Access::read);
    auto sounds = library.history ({});
    ASSERT_EQ (sounds.size(), (std::size_t) soundsPerWriter);
    std::sort (sounds.begin(), sounds.end(), [] (const auto& a, const auto& b) { return a.code < b.code; });
    for (int i = 0; i < soundsPerWriter; ++i)
    {
        const auto expected = sampleRecord (codeOf (i), timeOf (i));
        EXPECT_TRUE (library.find (expected.code) == expected) << expected.code;
    }
}

// A writer killed at any moment leaves a sound in the library completely or not at all, and the file
// takes the next writer.
TEST_F (LibraryProcesses, AWriterKilledMidWriteLeavesAWholeLibrary)
{
    constexpr std::size_t largePatch = 256 * 1024; // long writes: the kill lands inside one more often
    const std::chrono::microseconds delays[] = { 0us, 300us, 2ms, 15ms, 60ms };
    int next = 0;
    for (const auto delay : delays)
    {
        SCOPED_TRACE (delay.count());
        const int first = next;
        const pid_t writer = spawn ([this, first]
        {
            SoundLibrary library (file);
            for (int i = first;; ++i)
                library.record (sampleRecord (codeOf (i), timeOf (i), largePatch));
            return 0;
        });
        std::this_thread::sleep_for (delay);
        ::kill (writer, SIGKILL);
        EXPECT_EQ (exitStatus (writer), 128 + SIGKILL);

        if (std::filesystem::exists (file)) // a writer killed at once may not have made it yet
        {
            const Raw raw (file);
            EXPECT_EQ (raw.text ("PRAGMA integrity_check"), "ok");
        }
        const SoundLibrary library (file);
        ASSERT_TRUE (library.status().ok()) << library.status().message;
        for (const auto& sound : library.history ({}))
        {
            const int i = std::stoi (sound.code.substr (1));
            ASSERT_EQ (library.find (sound.code), sampleRecord (codeOf (i), timeOf (i), largePatch)) << "a partial row";
            next = std::max (next, i + 1);
        }
        // Whatever the writer was doing, the next one records.
        const auto after = sampleRecord (codeOf (next), timeOf (next), largePatch);
        EXPECT_TRUE (recordSound (after, file).ok());
        ++next;
    }
}

} // namespace
} // namespace kivo::test
