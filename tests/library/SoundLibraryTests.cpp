/*
 * Tests SoundLibrary against its file on disk: how a new library is created and versioned, where
 * the default file lives, what reading, recording again, starring and noting change, how history
 * filters, and how a damaged, foreign, newer or locked file is reported without being written.
 * Each test works on the fixture's file and folder; Raw opens the same file directly with SQLite
 * to inspect it or change it behind the library's back. modeOf and codesOf reduce results to
 * values that compare directly, and the NotALibrary cases pair a function that writes a bad file
 * with the state every use must report.
 */
#include "LibraryFixture.h"

#include "library/LibrarySchema.h"

#include <sys/stat.h>

#include <limits>
#include <random>

namespace kivo::test
{
namespace
{

namespace fs = std::filesystem;

// Returns only the permission bits, or 0 when stat fails, so a missing file never matches an
// expected mode.
mode_t modeOf (const fs::path& path)
{
    struct stat info {};
    return ::stat (path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

std::vector<std::string> codesOf (const std::vector<SoundRecord>& sounds)
{
    std::vector<std::string> codes;
    for (const auto& s : sounds)
        codes.push_back (s.code);
    return codes;
}

using SoundLibraryFile = LibraryFixture;

TEST_F (SoundLibraryFile, ANewLibraryIsPrivateLoggedAheadAndVersioned)
{
    ::umask (0);
    {
        // With the umask at 0 during creation, the 0700 and 0600 checks below show the library
        // sets these modes itself rather than getting them from the process mask.
        SoundLibrary library (file);
        ::umask (022);
        ASSERT_TRUE (library.status().ok()) << library.status().message;
        ASSERT_TRUE (library.record (sampleRecord ("AA22AAA22", "2026-01-01T00:00:00.000Z")).ok());
        // Both the parent folder and the one above it come out as 0700, so both are created by the
        // library.
        EXPECT_EQ (modeOf (file.parent_path()), 0700u);
        EXPECT_EQ (modeOf (file.parent_path().parent_path()), 0700u);
        EXPECT_EQ (modeOf (file), 0600u);
        // The -wal and -shm files exist only while a connection is open in write-ahead mode, which
        // is why these checks sit inside the library's scope.
        EXPECT_EQ (modeOf (file.string() + "-wal"), 0600u) << "the log holds the same sounds";
        EXPECT_EQ (modeOf (file.string() + "-shm"), 0600u);
    }
    const Raw raw (file);
    EXPECT_EQ (raw.text ("PRAGMA journal_mode"), "wal");
    EXPECT_EQ (raw.text ("PRAGMA user_version"), std::to_string (librarySchema::currentVersion));
    EXPECT_EQ (raw.text ("PRAGMA application_id"), std::to_string (librarySchema::applicationId));
    // The library_info table records which layout version can read the file; the newer-layout test
    // below changes this value.
    EXPECT_EQ (raw.text ("SELECT value FROM library_info WHERE name = 'readable_by'"), "1");
    EXPECT_EQ (raw.text ("SELECT note FROM sounds WHERE code = 'AA22AAA22'"), "note of AA22AAA22");
}

TEST_F (SoundLibraryFile, TheDefaultPlaceFollowsTheDataHome)
{
    struct Case { const char* dataHome; const char* home; const char* file; };
    // XDG_DATA_HOME is used only when it is set, non-empty and absolute; the other cases fall back
    // to HOME/.local/share.
    const Case cases[] = {
        { "/data", "/home/u", "/data/Kivo/Synth/sounds.db" },
        { nullptr, "/home/u", "/home/u/.local/share/Kivo/Synth/sounds.db" },
        // A relative data home is no data home.
        { "relative/data", "/home/u", "/home/u/.local/share/Kivo/Synth/sounds.db" },
        { "", "/home/u", "/home/u/.local/share/Kivo/Synth/sounds.db" },
    };
    // Both variables are saved before the loop changes them and set back after it, so later tests
    // see this process's environment again.
    const std::string savedData = std::getenv ("XDG_DATA_HOME") ? std::getenv ("XDG_DATA_HOME") : "";
    const std::string savedHome = std::getenv ("HOME") ? std::getenv ("HOME") : "";
    for (const auto& c : cases)
    {
        if (c.dataHome != nullptr)
            ::setenv ("XDG_DATA_HOME", c.dataHome, 1);
        else
            ::unsetenv ("XDG_DATA_HOME");
        ::setenv ("HOME", c.home, 1);
        EXPECT_EQ (SoundLibrary::defaultFile(), c.file) << (c.dataHome ? c.dataHome : "(unset)");
    }
    ::setenv ("XDG_DATA_HOME", savedData.c_str(), 1);
    ::setenv ("HOME", savedHome.c_str(), 1);
}

TEST_F (SoundLibraryFile, ReadingCreatesNothing)
{
    // Read access on a missing file reports absent, finds nothing and lists nothing without
    // creating the file or its folder.
    const SoundLibrary library (file, SoundLibrary::Access::read);
    EXPECT_EQ (library.status().state, LibraryState::absent);
    EXPECT_FALSE (library.find ("AA22AAA22").has_value());
    EXPECT_TRUE (library.history ({}).empty());
    EXPECT_FALSE (fs::exists (file.parent_path()));
}

TEST_F (SoundLibraryFile, RecordingACodeAgainKeepsTheFirstRowWithItsStarAndNote)
{
    SoundLibrary library (file);
    const auto first = sampleRecord ("AA22AAA22", "2026-01-01T00:00:00.000Z");
    ASSERT_TRUE (library.record (first).ok());
    ASSERT_TRUE (library.setStarred (first.code, true));
    ASSERT_TRUE (library.setNote (first.code, "keep"));

    // The same sound recorded again, later and by the other program, is no news.
    auto again = sampleRecord ("AA22AAA22", "2026-01-02T00:00:00.000Z");
    // A later time and another origin alone do not conflict: the record call succeeds and leaves
    // the first row as it was.
    again.origin = SoundOrigin::tool;
    EXPECT_TRUE (library.record (again).ok());

    // Another sound under a code the library holds is never dropped without a word.
    for (const auto& other : { sampleRecord ("AA22AAA22", "2026-01-03T00:00:00.000Z", 10),
                               [&] { auto r = first; r.keyCheck = "fedcba9876543210"; return r; }() })
    {
        // A different patch size or a different key check under a held code is reported as taken,
        // naming the code and saying it was not recorded.
        const auto status = library.record (other);
        EXPECT_EQ (status.state, LibraryState::taken);
        EXPECT_NE (status.message.find ("AA22AAA22"), std::string::npos) << status.message;
        EXPECT_NE (status.message.find ("not recorded"), std::string::npos) << status.message;
    }

    // The stored row is the first record with the star and note set afterwards; the later records
    // changed nothing.
    auto expected = first;
    expected.starred = true;
    expected.note = "keep";
    EXPECT_EQ (library.find (first.code), expected);
    // A list shows the same row without the texts that rebuild the sound.
    auto listed = expected;
    // history returns rows without patchText and melodyText, so the expected row clears those two
    // fields.
    listed.patchText.clear();
    listed.melodyText.clear();
    const auto all = library.history ({});
    ASSERT_EQ (codesOf (all), std::vector<std::string> { first.code });
    EXPECT_EQ (all[0], listed);
}

// Where a user's sound codes continue: past every counter the library holds for their key, whatever an
// identity file restored from an old copy says.
TEST_F (SoundLibraryFile, CodesContinuePastTheHighestCounterRecordedForTheKey)
{
    // With no library file, the first unrecorded counter is 0 and asking does not create the file.
    const auto mine = UserKey::fromString ("mine");
    const auto other = UserKey::fromString ("someone else");
    EXPECT_EQ (firstUnrecordedCounter (mine, file), 0) << "no library yet";
    EXPECT_FALSE (fs::exists (file)) << "asking creates nothing";

    SoundLibrary library (file);
    const struct
    {
        const char* code;
        const UserKey* key;
        std::int64_t counter;
    } rows[] { { "AA22AAA22", &mine, 3 }, { "BB33BBB33", &mine, 41 }, { "CC44CCC44", &mine, 7 }, { "DD55DDD55", &other, 90 } };
    for (const auto& row : rows)
    {
        auto record = sampleRecord (row.code, "2026-01-01T00:00:00.000Z");
        record.keyCheck = keyCheckOf (*row.key);
        record.soundCounter = row.counter;
        ASSERT_TRUE (library.record (record).ok());
    }
    EXPECT_EQ (firstUnrecordedCounter (mine, file), 42);
    EXPECT_EQ (firstUnrecordedCounter (other, file), 91);
    EXPECT_EQ (firstUnrecordedCounter (UserKey::fromString ("a newcomer"), file), 0);

    // A counter at the very end stays there rather than wrap round to negative codes.
    auto last = sampleRecord ("EE66EEE66", "2026-01-01T00:00:00.000Z");
    last.keyCheck = keyCheckOf (other);
    // At the largest int64 counter, the next counter would overflow, so firstUnrecordedCounter
    // returns the maximum itself.
    last.soundCounter = std::numeric_limits<std::int64_t>::max();
    ASSERT_TRUE (library.record (last).ok());
    EXPECT_EQ (firstUnrecordedCounter (other, file), std::numeric_limits<std::int64_t>::max());

    // A library that is no database says nothing about counters; the identity decides alone.
    const auto garbage = folder / "garbage.db";
    // 4096 bytes of 'Z' are not an SQLite database, so no counters can be read and the answer is
    // 0.
    std::ofstream (garbage, std::ios::binary) << std::string (4096, 'Z');
    EXPECT_EQ (firstUnrecordedCounter (mine, garbage), 0);
}

TEST_F (SoundLibraryFile, StarsAndNotesChangeOnlyTheirSound)
{
    SoundLibrary library (file);
    for (const char* code : { "AA22AAA22", "BB33BBB33" })
        ASSERT_TRUE (library.record (sampleRecord (code, "2026-01-01T00:00:00.000Z")).ok());

    // setStarred returns whether the sound exists, so starring an already starred sound still
    // returns true and an unknown code returns false.
    EXPECT_TRUE (library.setStarred ("BB33BBB33", true));
    EXPECT_TRUE (library.setStarred ("BB33BBB33", true)) << "starring twice still finds the sound";
    EXPECT_TRUE (library.setNote ("BB33BBB33", "for the dub track"));
    EXPECT_FALSE (library.setStarred ("CC44CCC44", true));
    EXPECT_FALSE (library.setNote ("CC44CCC44", "nothing"));

    // Changes to BB33BBB33 leave AA22AAA22's star and sample note untouched.
    EXPECT_FALSE (library.find ("AA22AAA22")->starred);
    EXPECT_EQ (library.find ("AA22AAA22")->note, "note of AA22AAA22");
    EXPECT_TRUE (library.find ("BB33BBB33")->starred);
    EXPECT_EQ (library.find ("BB33BBB33")->note, "for the dub track");

    EXPECT_TRUE (library.setStarred ("BB33BBB33", false));
    EXPECT_FALSE (library.find ("BB33BBB33")->starred);
}

TEST_F (SoundLibraryFile, HistoryFiltersAndOrdersNewestFirst)
{
    // B and C share a time; C, recorded after B, is listed first, and D falls one millisecond
    // before 10:00 on March 3.
    struct Row { const char* code; const char* time; int category; int style; int character; SoundOrigin origin; bool star; };
    const Row rows[] = {
        { "A", "2026-03-01T10:00:00.000Z", 0, 0, 0, SoundOrigin::tool, false },
        { "B", "2026-03-02T10:00:00.000Z", 1, 0, 2, SoundOrigin::plugin, true },
        { "C", "2026-03-02T10:00:00.000Z", 1, 1, 2, SoundOrigin::tool, false }, // same moment: recorded later, listed first
        { "D", "2026-03-03T09:59:59.999Z", 2, 1, 7, SoundOrigin::plugin, false },
        { "E", "2026-03-04T00:00:00.000Z", 1, 3, 2, SoundOrigin::plugin, true },
    };
    SoundLibrary library (file);
    for (const auto& row : rows)
    {
        auto r = sampleRecord (row.code, row.time);
        r.category = row.category;
        r.style = row.style;
        r.character = row.character;
        r.origin = row.origin;
        r.starred = row.star;
        ASSERT_TRUE (library.record (r).ok());
    }

    // Parses the typed time with utcTimeFrom and dereferences it, so each text given here must be
    // one it accepts.
    const auto since = [] (const char* text) { HistoryFilter f; f.since = *utcTimeFrom (text); return f; };
    const auto make = [] (auto change) { HistoryFilter f; change (f); return f; };
    struct Case { const char* name; HistoryFilter filter; std::vector<std::string> codes; };
    // Worked example: "since a moment" at 2026-03-03T10:00 drops D at 09:59:59.999 and keeps only
    // E; "all together" narrows to B and E and the limit of 1 keeps the newest, E.
    const Case cases[] = {
        { "everything", {}, { "E", "D", "C", "B", "A" } },
        { "category", make ([] (auto& f) { f.category = 1; }), { "E", "C", "B" } },
        { "style", make ([] (auto& f) { f.style = 1; }), { "D", "C" } },
        { "character", make ([] (auto& f) { f.character = 2; }), { "E", "C", "B" } },
        { "origin", make ([] (auto& f) { f.origin = SoundOrigin::plugin; }), { "E", "D", "B" } },
        { "starred", make ([] (auto& f) { f.starredOnly = true; }), { "E", "B" } },
        { "since a day", since ("2026-03-03"), { "E", "D" } },
        { "since a moment", since ("2026-03-03T10:00"), { "E" } },
        { "limit", make ([] (auto& f) { f.limit = 2; }), { "E", "D" } },
        { "all together", make ([] (auto& f) { f.category = 1; f.character = 2; f.origin = SoundOrigin::plugin; f.starredOnly = true;
                                               f.since = "2026-03-02T00:00:00.000Z"; f.limit = 1; }), { "E" } },
        { "nothing matches", make ([] (auto& f) { f.category = 3; }), {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (codesOf (library.history (c.filter)), c.codes) << c.name;
}

/** A library file that is not a Kivo library: every use reports it and leaves its bytes alone. */
struct NotALibrary
{
    // Names the case in the SCOPED_TRACE output.
    const char* name;
    // Writes the bad file at the given path before the library opens it.
    void (*make) (const fs::path& file);
    // The state every record call on this file must report.
    LibraryState state;
};

void writeGarbage (const fs::path& file)
{
    // The fixed seed gives the same 64 KiB of bytes on every run.
    std::mt19937 random (14);
    std::string bytes (64 * 1024, '\0');
    for (auto& b : bytes)
        b = (char) random();
    std::ofstream (file, std::ios::binary) << bytes;
}

void writeForeignDatabase (const fs::path& file)
{
    sqlite3* db = nullptr;
    // Makes a valid SQLite file with a table of its own, so only the missing library layout tells
    // it apart.
    sqlite3_open (file.c_str(), &db);
    sqlite3_exec (db, "CREATE TABLE songs (title TEXT); INSERT INTO songs VALUES ('mine')", nullptr, nullptr, nullptr);
    sqlite3_close (db);
}

void writeLibraryWithBrokenHeader (const fs::path& file)
{
    {
        SoundLibrary library (file);
        // Twenty records with 2000-size patches give the file content beyond its first page before
        // the header is overwritten.
        for (int i = 0; i < 20; ++i)
            library.record (sampleRecord ("C" + std::to_string (i), "2026-01-01T00:00:00.000Z", 2000));
    }
    std::fstream stream (file, std::ios::binary | std::ios::in | std::ios::out);
    // The 36 bytes are the 35 characters of the text and its terminating zero, written over the
    // start of the file where SQLite keeps its header.
    stream.write ("this is no longer a database header", 36);
}

TEST_F (SoundLibraryFile, ADamagedOrForeignFileIsReportedAndKept)
{
    const NotALibrary cases[] = {
        { "garbage", writeGarbage, LibraryState::damaged },
        { "another program's database", writeForeignDatabase, LibraryState::damaged },
        { "a library with its header overwritten", writeLibraryWithBrokenHeader, LibraryState::damaged },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from an empty folder, so no file or log from the previous case remains.
        fs::remove_all (file.parent_path());
        fs::create_directories (file.parent_path());
        c.make (file);
        // The bytes are captured before any library opens the file, so the final check covers
        // every open, record and history call below.
        const auto before = bytesOf (file);

        for (const auto access : { SoundLibrary::Access::write, SoundLibrary::Access::read })
        {
            // Both access modes must report the same state, a one-line message naming the file,
            // and throw LibraryError on history.
            SoundLibrary library (file, access);
            const auto status = library.record (sampleRecord ("AA22AAA22", "2026-01-01T00:00:00.000Z"));
            EXPECT_EQ (status.state, c.state);
            EXPECT_NE (status.message.find (file.string()), std::string::npos) << status.message;
            EXPECT_EQ (status.message.find ('\n'), std::string::npos) << "one line";
            EXPECT_THROW ((void) library.history ({}), LibraryError);
        }
        // The standalone recordSound reports the same state as a SoundLibrary opened on the file.
        EXPECT_TRUE (recordSound (sampleRecord ("AA22AAA22", "2026-01-01T00:00:00.000Z"), file).state == c.state);
        EXPECT_EQ (bytesOf (file), before) << "the file is never written over";
    }
}

TEST_F (SoundLibraryFile, ALibraryOfANewerLayoutIsReadOnlyOrLeftAlone)
{
    struct Case { const char* name; int readableBy; bool readable; };
    const Case cases[] = {
        { "readable by this version", librarySchema::currentVersion, true },
        { "needs a newer reader", librarySchema::currentVersion + 1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fs::remove_all (file.parent_path());
        {
            SoundLibrary library (file);
            ASSERT_TRUE (library.record (sampleRecord ("AA22AAA22", "2026-01-01T00:00:00.000Z")).ok());
        }
        {
            const Raw raw (file);
            // Marks the file as written by the next layout while setting readable_by to either
            // this version or the one after it.
            ASSERT_EQ (raw.execute ("PRAGMA user_version = " + std::to_string (librarySchema::currentVersion + 1)
                                    + "; UPDATE library_info SET value = " + std::to_string (c.readableBy)
                                    + " WHERE name = 'readable_by'"),
                       SQLITE_OK);
        }
        const auto before = bytesOf (file);
        {
            SoundLibrary library (file);
            // When readable_by is at most this version, the library opens read-only: status is ok,
            // record reports newer, history works and setStarred throws; otherwise the status is
            // not ok and even find throws.
            EXPECT_EQ (library.status().ok(), c.readable) << library.status().message;
            const auto status = library.record (sampleRecord ("BB33BBB33", "2026-01-02T00:00:00.000Z"));
            EXPECT_EQ (status.state, LibraryState::newer);
            EXPECT_NE (status.message.find ("newer Kivo"), std::string::npos) << status.message;
            if (c.readable)
            {
                EXPECT_EQ (codesOf (library.history ({})), std::vector<std::string> { "AA22AAA22" });
                EXPECT_THROW (library.setStarred ("AA22AAA22", true), LibraryError);
            }
            else
                EXPECT_THROW ((void) library.find ("AA22AAA22"), LibraryError);
        }
        // Neither case may change a byte of the file, and the one row recorded before stays the
        // only one.
        EXPECT_EQ (bytesOf (file), before);
        EXPECT_EQ (Raw (file).text ("SELECT count(*) FROM sounds"), "1");
    }
}

TEST_F (SoundLibraryFile, ALockedLibraryIsReportedAndWrittenOnceFree)
{
    // The 50 ms timeout bounds how long record waits for the lock before reporting busy.
    SoundLibrary library (file, SoundLibrary::Access::write, std::chrono::milliseconds (50));
    ASSERT_TRUE (library.status().ok());
    const Raw other (file);
    // The exclusive transaction on another connection holds the write lock until the COMMIT below.
    ASSERT_EQ (other.execute ("BEGIN EXCLUSIVE"), SQLITE_OK);

    const auto locked = library.record (sampleRecord ("AA22AAA22", "2026-01-01T00:00:00.000Z"));
    EXPECT_EQ (locked.state, LibraryState::busy) << locked.message;
    // While the other connection holds the write lock, history still reads and finds the library
    // empty.
    EXPECT_EQ (codesOf (library.history ({})), std::vector<std::string> {}) << "readers go on in the meantime";

    // recordSound opens its own connection and also gives up after 50 ms with busy.
    const auto alone = recordSound (sampleRecord ("BB33BBB33", "2026-01-01T00:00:00.000Z"), file, std::chrono::milliseconds (50));
    EXPECT_EQ (alone.state, LibraryState::busy) << alone.message;

    ASSERT_EQ (other.execute ("COMMIT"), SQLITE_OK);
    // After the COMMIT frees the lock, the same library that reported busy records the same sound.
    EXPECT_TRUE (library.record (sampleRecord ("AA22AAA22", "2026-01-01T00:00:00.000Z")).ok());
    EXPECT_EQ (codesOf (library.history ({})), std::vector<std::string> { "AA22AAA22" });
}

} // namespace
} // namespace kivo::test
