// Every sound an instance commits is recorded in the user's sound library, from the job thread; a
// library that cannot take it never stops the sound.
#include "HostFixture.h"

#include "library/SoundLibrary.h"
#include "library/SoundRecorder.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

/** A private data folder for the test's instances, so each test starts with an empty library. */
class LibraryRecordTest : public HostTest
{
protected:
    // HostTest::SetUp is replaced, so no instance exists yet, and each test loads its own only
    // after XDG_DATA_HOME points at this folder. The name joins the process id and the test name,
    // and any folder left from an earlier run is removed first, so each test starts with an empty
    // library.
    void SetUp() override
    {
        data = std::filesystem::temp_directory_path() / ("kivo-library-" + std::to_string (::getpid()) + "-"
                                                         + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all (data);
        std::filesystem::create_directories (data);
        // getenv returns null for an unset variable, and building a std::string from null is
        // undefined, so that case becomes an empty string.
        previous = std::getenv ("XDG_DATA_HOME") != nullptr ? std::getenv ("XDG_DATA_HOME") : "";
        ::setenv ("XDG_DATA_HOME", data.c_str(), 1);
    }

    void TearDown() override
    {
        // The instance is released before the variable is restored and the folder deleted, so its
        // library file is not removed while the instance can still use it.
        host.reset();
        ::setenv ("XDG_DATA_HOME", previous.c_str(), 1);
        std::filesystem::remove_all (data);
    }

    // Reads the code, presses the switch and waits, processing blocks, until the code changes. A
    // change only counts if the press made a new sound, and false after 30 seconds means none
    // came.
    bool newSound (HeadlessHost& instance, const char* name)
    {
        const auto before = patchCode (instance);
        press (instance, name);
        return waitFor (instance, [&] { return patchCode (instance) != before; }, 30000);
    }

    std::filesystem::path data;
    std::string previous;
};

TEST_F (LibraryRecordTest, EverySoundAnInstanceMakesIsRecordedWithItsParent)
{
    host = loadInstance();
    // The first sound comes asynchronously; until it does, patchCode is empty.
    ASSERT_TRUE (waitFor (*host, [this] { return patchCode (*host).isNotEmpty(); }));
    const auto first = patchCode (*host);
    ASSERT_TRUE (newSound (*host, "More Like This"));
    const auto variation = patchCode (*host);
    // The record is written after the hand-over: give the job thread a moment.
    const kivo::SoundLibrary library (kivo::SoundLibrary::defaultFile(), kivo::SoundLibrary::Access::read);
    std::optional<kivo::SoundRecord> row;
    // The lookup is assigned inside the condition, so row holds the match once waitFor returns
    // true.
    ASSERT_TRUE (waitFor (*host, [&] { return (row = library.find (variation.toStdString())).has_value(); }));

    EXPECT_EQ (row->origin, kivo::SoundOrigin::plugin);
    EXPECT_EQ (row->kind, kivo::SoundStep::variation);
    // A variation records the code it was made from as its parent.
    EXPECT_EQ (row->parent, first.toStdString());
    // The record keeps the patch and melody texts exactly as the saved state holds them.
    EXPECT_EQ (row->patchText, stateAttribute (*host, "patch").toStdString());
    EXPECT_EQ (row->melodyText, stateAttribute (*host, "melody").toStdString());

    const auto original = library.find (first.toStdString());
    ASSERT_TRUE (original);
    // The first sound counts as a new sound, not a variation.
    EXPECT_EQ (original->kind, kivo::SoundStep::newSound);
    EXPECT_TRUE (stateAttribute (*host, "libraryProblem").isEmpty());
}

// Collects the command's whole standard output in 4096-byte reads until fread returns 0. If popen
// fails the result is empty, and the exit status is not kept.
std::string commandOutput (const std::string& command)
{
    std::string out;
    if (auto* pipe = ::popen (command.c_str(), "r"))
    {
        char buffer[4096];
        for (std::size_t n; (n = std::fread (buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append (buffer, n);
        ::pclose (pipe);
    }
    return out;
}

// The whole file as bytes; a missing file gives an empty string.
std::string fileText (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), {} };
}

TEST_F (LibraryRecordTest, TheToolListsAndRecallsWhatInstancesMade)
{
    // Two instances and a kivo process in one library.
    host = loadInstance();
    ASSERT_TRUE (waitFor (*host, [this] { return patchCode (*host).isNotEmpty(); }));
    ASSERT_TRUE (newSound (*host, "New Sound"));
    const auto second = patchCode (*host);
    const auto secondPatch = stateAttribute (*host, "patch");
    // The second instance reads the same environment, so it records into the same library as the
    // first.
    auto other = loadInstance();
    ASSERT_TRUE (waitFor (*other, [&] { return patchCode (*other).isNotEmpty(); }));
    ASSERT_TRUE (newSound (*other, "More Like This"));
    const auto varied = patchCode (*other);
    HeadlessHost::pump (500);

    // Every tool run gets the same config and data folders as the instances. Paths are
    // single-quoted so spaces in them reach the tool intact.
    const auto env = "XDG_CONFIG_HOME='" + std::string (std::getenv ("XDG_CONFIG_HOME")) + "' XDG_DATA_HOME='"
                     + data.string() + "' '" + KIVO_TOOL + "' ";
    // This adds a sound of tool origin to the same library.
    ASSERT_EQ (std::system ((env + "new --out '" + (data / "made").string() + "' > /dev/null").c_str()), 0);

    // The search matches the tool's JSON spacing exactly: a key, a colon, a space, then the quoted
    // code.
    const auto json = commandOutput (env + "history --json");
    for (const auto& code : { second, varied })
        EXPECT_NE (json.find ("\"code\": \"" + code.toStdString() + "\""), std::string::npos) << code << "\n" << json;
    EXPECT_NE (json.find ("\"origin\": \"tool\""), std::string::npos) << json;
    const auto plugin = commandOutput (env + "history --origin plugin");
    EXPECT_NE (plugin.find (varied.toStdString()), std::string::npos) << plugin;

    // A sound the first instance made after its first one comes back as it was made.
    const auto out = data / "recalled";
    // Recall writes the sound into a folder named by its code, under the chosen output folder.
    ASSERT_EQ (std::system ((env + "recall " + second.toStdString() + " --out '" + out.string() + "' > /dev/null").c_str()), 0);
    EXPECT_EQ (fileText (out / second.toStdString() / "patch.txt"), secondPatch.toStdString());
}

// Another program holding the library locked must not hold up the next press: the sounds made meanwhile
// wait beside the library and go in once the lock frees, none lost and none reported as a problem.
TEST_F (LibraryRecordTest, SoundsMadeWhileTheLibraryIsLockedAreRecordedWhenItFrees)
{
    host = loadInstance();
    ASSERT_TRUE (waitFor (*host, [this] { return patchCode (*host).isNotEmpty(); }));
    const auto first = patchCode (*host);
    const auto file = kivo::SoundLibrary::defaultFile();
    // Opened afresh each time: a library opened before its file exists stays empty.
    const auto recorded = [&] (const std::string& code)
    {
        const kivo::SoundLibrary library (file, kivo::SoundLibrary::Access::read);
        return library.status().ok() && library.find (code).has_value();
    };
    // The first code must reach the library itself before the lock is taken, so only later sounds
    // have to wait.
    ASSERT_TRUE (waitFor (*host, [&] { return recorded (first.toStdString()); }));

    sqlite3* holder = nullptr;
    ASSERT_EQ (sqlite3_open (file.c_str(), &holder), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock, so no other connection can write to the library
    // until this one rolls back.
    ASSERT_EQ (sqlite3_exec (holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<std::string> made;
    for (int i = 0; i < 2; ++i)
    {
        // Each press must still bring a new sound within the timeout while the library stays
        // locked.
        ASSERT_TRUE (newSound (*host, "New Sound"));
        made.push_back (patchCode (*host).toStdString());
    }
    const auto pending = kivo::pendingFile (file);
    // The last code made while locked must be readable from the pending file beside the library.
    ASSERT_TRUE (waitFor (*host, [&]
    {
        const kivo::SoundLibrary waiting (pending, kivo::SoundLibrary::Access::read);
        return waiting.status().ok() && waiting.find (made.back()).has_value();
    })) << "the sounds wait beside the locked library";
    // Rolling back frees the lock without writing anything.
    sqlite3_exec (holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close (holder);

    // One more sound is made after the lock frees, and all three codes must then reach the
    // library.
    ASSERT_TRUE (newSound (*host, "New Sound"));
    made.push_back (patchCode (*host).toStdString());
    for (const auto& code : made)
        EXPECT_TRUE (waitFor (*host, [&] { return recorded (code); })) << code;
    EXPECT_TRUE (stateAttribute (*host, "libraryProblem").isEmpty());
}

TEST_F (LibraryRecordTest, ADamagedLibraryIsReportedAndKeptWhileSoundsAreStillMade)
{
    const auto file = kivo::SoundLibrary::defaultFile();
    std::filesystem::create_directories (file.parent_path());
    // 4096 identical bytes, written before the instance loads, give a library file SQLite cannot
    // use as a database.
    const std::string garbage (4096, '\x5a');
    std::ofstream (file, std::ios::binary) << garbage;

    host = loadInstance();
    ASSERT_TRUE (waitFor (*host, [this] { return patchCode (*host).isNotEmpty(); }));
    ASSERT_TRUE (newSound (*host, "New Sound"));
    // The problem is only awaited after a press, once a sound has been made and offered to the
    // library.
    EXPECT_TRUE (waitFor (*host, [this] { return stateAttribute (*host, "libraryProblem").isNotEmpty(); }));

    std::ifstream in (file, std::ios::binary);
    // The damaged file must still be there byte for byte, not replaced or cleared.
    EXPECT_EQ (std::string (std::istreambuf_iterator<char> (in), {}), garbage);
}

} // namespace
