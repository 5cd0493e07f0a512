/*
 * Tests `Identity`, the per-user file that holds a key and the sounds, melodies and grooves
 * counters. The file lives under the application-data folder, which the fixture points at a fresh
 * temporary folder through `XDG_CONFIG_HOME`. The tests cover the file's place, layout and
 * permissions. They cover the reading rules, where editor changes are harmless but changed meaning
 * is damage, and how `adoptOrCreateKey` keeps, moves aside or refuses a file. They also cover how
 * `takeCounters` reads, advances and writes the counters only under the `.identidad.lock` lock,
 * and what a failed save reports.
 */
#include "generator/Identity.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <fstream>
#include <sys/stat.h>
#include <limits>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using kivo::Identity;

namespace
{

/** Points the application-data folder at a fresh temporary folder, never the real home. */
class IdentityFile : public testing::Test
{
protected:
    // The folder name joins the process id and the test name, so parallel runs and separate tests
    // never share a folder. Anything left by an earlier run is removed first.
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("kivo-identity-" + std::to_string (::getpid()) + "-"
                                            + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all (root);
        fs::create_directories (root);
        // The previous value is copied into a `std::string`, because the pointer `getenv` returns
        // may not survive `setenv`. `TearDown` restores or unsets it.
        const char* previous = std::getenv ("XDG_CONFIG_HOME");
        saved = previous != nullptr ? std::optional<std::string> (previous) : std::nullopt;
        ::setenv ("XDG_CONFIG_HOME", root.c_str(), 1);
    }

    void TearDown() override
    {
        if (saved)
            ::setenv ("XDG_CONFIG_HOME", saved->c_str(), 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");
        fs::remove_all (root);
    }

    void writeFile (const std::string& text)
    {
        // The folder may not exist yet in a fresh root. Binary mode writes the text byte for byte,
        // with no line-end translation.
        fs::create_directories (fs::path (Identity::file()).parent_path());
        std::ofstream (Identity::file(), std::ios::binary) << text;
    }

    static std::string readFile (const std::string& path)
    {
        std::ifstream in (path, std::ios::binary);
        return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    }

    static mode_t permissions (const std::string& path)
    {
        struct stat info {};
        ::stat (path.c_str(), &info);
        // Keeps only the permission bits. If `stat` fails, the zeroed `info` yields 0.
        return info.st_mode & 0777;
    }

    fs::path root;
    std::optional<std::string> saved;
};



} // namespace

TEST_F (IdentityFile, LivesInTheApplicationDataFolder)
{
    // The path is built from `XDG_CONFIG_HOME`, which `SetUp` set to `root`.
    EXPECT_EQ (Identity::file(), (root / "Kivo/Synth/identidad.txt").string());
}

TEST_F (IdentityFile, NoFileGivesDefaultsAndTheFirstSaveCreatesAPrivateFolder)
{
    Identity identity;
    // Set before `load` to show that loading with no file resets every field to its default, not
    // just the absent ones.
    identity.sounds = 5;
    identity.load();
    EXPECT_EQ (identity, Identity());
    EXPECT_FALSE (identity.hasKey);

    identity.key = kivo::UserKey::fromString ("someone");
    identity.hasKey = true;
    identity.sounds = 3;
    identity.melodies = 2;
    identity.grooves = 7;
    ASSERT_TRUE (identity.save());

    const auto path = Identity::file();
    // The file is readable by its owner only, and the folder is private to its owner.
    EXPECT_EQ (permissions (path), 0600u);
    EXPECT_EQ (permissions (fs::path (path).parent_path()), 0700u);
    // The key comes first as hex, then all three counters, each line ending in CR LF.
    EXPECT_EQ (readFile (path), "key=" + identity.key.toHex() + "\r\nsounds=3\r\nmelodies=2\r\ngrooves=7\r\n");

    Identity reloaded;
    reloaded.load();
    EXPECT_EQ (reloaded, identity);
    // No temporary file is left behind.
    EXPECT_EQ (std::distance (fs::directory_iterator (fs::path (path).parent_path()), fs::directory_iterator()), 1);
}

TEST_F (IdentityFile, ReadingRules)
{
    // What a text editor may do to the file reads as the same content; what changes its meaning is damage.
    struct Case
    {
        std::string text;
        bool damaged;
        bool hasKey;
        std::int64_t sounds;
        std::int64_t melodies;
    };
    const std::string hex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    std::string upperHex = hex;
    for (auto& c : upperHex)
        c = (char) std::toupper ((unsigned char) c);
    const std::string bom = "\xEF\xBB\xBF";
    // Leading and trailing spaces are ignored, and a lone CR ends a line. A later counter line
    // overrides an earlier one. An upper-case `KEY` is an unknown line, while upper-case hex
    // digits read as the same key. One byte-order mark is skipped; a second one makes the key line
    // unknown without damage. A second, different key line is damage, yet the first key is kept.
    // Counters go up to the largest `int64_t`; one more, a sign, or trailing letters are damage.
    // Damage in one line does not stop later lines from being read.
    const Case cases[] {
        { "", false, false, 0, 0 },
        { "sounds   =   12\rmelodies=4", false, false, 12, 4 },
        { " sounds=7\r\nsounds=9\r\n", false, false, 9, 0 },
        { "KEY=x\nkey=" + upperHex + "\n", false, true, 0, 0 },
        { bom + "key=" + hex + "\r\nsounds=5\r\n", false, true, 5, 0 },
        { "key = " + hex + " \nsounds = 5\n\n\nmelodies =2\n", false, true, 5, 2 },
        { "key=" + hex + "\nkey=" + upperHex + "\n", false, true, 0, 0 },
        { "\x01\xff=\n===\n", false, false, 0, 0 },
        { "sounds=9223372036854775807\n", false, false, 9223372036854775807, 0 },
        // A key changed in any way is not the user's key.
        { "key=" + hex.substr (1) + "\n", true, false, 0, 0 },
        { "key=" + hex.substr (0, 30) + " " + hex.substr (30) + "\n", true, false, 0, 0 },
        { "key=zz" + hex.substr (2) + "\n", true, false, 0, 0 },
        { bom + bom + "key=" + hex + "\n", false, false, 0, 0 },
        { "key=" + hex + "\nkey=" + hex.substr (0, 63) + "1\n", true, true, 0, 0 },
        // A counter that is not a count: the codes below it are unknown.
        { "sounds\n", true, false, 0, 0 },
        { "sounds=abc\nmelodies=4\n", true, false, 0, 4 },
        { "sounds=-3\n", true, false, 0, 0 },
        { "sounds=-3abc\nmelodies=x1\n", true, false, 0, 0 },
        { "sounds=+3\n", true, false, 0, 0 },
        { "melodies=9223372036854775808\n", true, false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        std::string problem;
        const auto identity = Identity::fromText (c.text, &problem);
        // A non-empty `problem` is exactly what marks damage.
        EXPECT_EQ (! problem.empty(), c.damaged) << problem;
        EXPECT_EQ (identity.hasKey, c.hasKey);
        if (c.hasKey)
        {
            // Upper-case input must come back as the lower-case `hex`.
            EXPECT_EQ (identity.key.toHex(), hex);
        }
        EXPECT_EQ (identity.sounds, c.sounds);
        EXPECT_EQ (identity.melodies, c.melodies);
        if (c.damaged)
        {
            // Every problem text begins with the line it is about.
            EXPECT_EQ (problem.rfind ("line ", 0), 0u) << "says which line: " << problem;
        }
    }
}

TEST_F (IdentityFile, UnknownLinesAreDroppedByTheNextSave)
{
    writeFile ("colour=blue\nsounds=4\n");
    Identity identity;
    identity.load();
    EXPECT_EQ (identity.sounds, 4);
    ASSERT_TRUE (identity.save());
    // The unknown `colour` line is gone. With no key held, the save writes no key line at all.
    EXPECT_EQ (readFile (Identity::file()), "sounds=4\r\nmelodies=0\r\ngrooves=0\r\n");
}

TEST_F (IdentityFile, AFolderInPlaceOfTheFileReadsAsDefaultsAndSaveFailsKeepingIt)
{
    fs::create_directories (Identity::file());
    Identity identity;
    identity.load();
    EXPECT_EQ (identity, Identity());
    identity.sounds = 1;
    // The rename into place is refused each time: it is tried again after a pause, then given up.
    int pauses = 0;
    // This overload takes the path, a null second argument and a callback run at each pause before
    // a retry. Counting the calls shows that the failed rename was retried.
    EXPECT_FALSE (identity.save (Identity::file(), nullptr, [&pauses] { ++pauses; }));
    EXPECT_GT (pauses, 0);
    EXPECT_TRUE (fs::is_directory (Identity::file()));
}

TEST_F (IdentityFile, TwoCopiesTakingCountersNeverHandOutTheSameCode)
{
    Identity first;
    first.load();
    // Both copies hold zero counters, so equal codes would follow if taking used the in-memory
    // counters instead of the file.
    Identity second = first; // both loaded the same file before either saved

    const auto a = first.takeCounters (true);
    const auto b = second.takeCounters (true);
    const auto c = first.takeCounters (false);
    // a takes sound 0. b, though it loaded 0, reads the file under the lock and takes sound 1 and
    // melody 1. c passes `false`: it takes sound 2 and reports melody 2 without advancing it, so
    // the file ends at sounds 3 and melodies 2.
    EXPECT_EQ (a.sound, 0);
    EXPECT_EQ (b.sound, 1);
    EXPECT_EQ (b.melody, 1);
    EXPECT_EQ (c.sound, 2);
    EXPECT_EQ (c.melody, 2);

    Identity onDisk;
    onDisk.load();
    EXPECT_EQ (onDisk.sounds, 3);
    EXPECT_EQ (onDisk.melodies, 2);
}

TEST_F (IdentityFile, ConcurrentTakersGetDistinctCounters)
{
    constexpr int perThread = 25;
    // Each thread has its own `Identity`, so the file and its lock are the only thing they share.
    std::vector<std::int64_t> taken[2];
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
        threads[t] = std::thread ([&taken, t]
        {
            Identity mine;
            mine.load();
            for (int i = 0; i < perThread; ++i)
                taken[t].push_back (mine.takeCounters (false).sound);
        });
    for (auto& thread : threads)
        thread.join();

    std::vector<std::int64_t> all (taken[0]);
    all.insert (all.end(), taken[1].begin(), taken[1].end());
    std::sort (all.begin(), all.end());
    // After sorting, no two neighbours are equal, so all 50 sound counters are distinct.
    EXPECT_EQ (std::adjacent_find (all.begin(), all.end()), all.end());
}

namespace
{

const std::string someKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

std::string upperCase (std::string text)
{
    for (auto& c : text)
        c = (char) std::toupper ((unsigned char) c);
    return text;
}

// Always the same key, so a test can compare the key adopted or made against `madeKey()`.
kivo::UserKey madeKey()
{
    return kivo::UserKey::fromString ("made here");
}

/** Everything in the identity folder but the lock file, by name. */
std::vector<std::string> folderNames (const fs::path& folder)
{
    // The lock file is left out because taking a lock may create it, and the tests compare only
    // the identity files.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator (folder))
        if (entry.path().filename() != ".identidad.lock")
            names.push_back (entry.path().filename().string());
    std::sort (names.begin(), names.end());
    return names;
}

} // namespace

// A byte-order mark or other line ends from a text editor must never cost the user their key.
TEST_F (IdentityFile, WhatAnEditorDoesToTheFileKeepsTheKeyAndTheFile)
{
    // A byte-order mark with CR LF, bare LF, bare CR with spaces around `=`, and an unknown `KEY`
    // line with upper-case hex: each must yield the same key and counters.
    for (const std::string& text : { "\xEF\xBB\xBFkey=" + someKey + "\r\nsounds=4\r\nmelodies=2\r\ngrooves=0\r\n",
                                    "key=" + someKey + "\nsounds=4\nmelodies=2\n",
                                    "  key  =  " + someKey + "\rsounds = 4\rmelodies= 2\r",
                                    "KEY=note\nkey=" + upperCase (someKey) + "\nsounds=4\nmelodies=2\n" })
    {
        SCOPED_TRACE (text);
        writeFile (text);
        Identity identity;
        const auto outcome = identity.adoptOrCreateKey (madeKey);
        EXPECT_TRUE (outcome.usable);
        EXPECT_EQ (outcome.message, "");
        ASSERT_TRUE (identity.hasKey);
        EXPECT_EQ (identity.key.toHex(), someKey);
        EXPECT_EQ (identity.sounds, 4);
        EXPECT_EQ (readFile (Identity::file()), text) << "adopting the key writes nothing";
        // No temporary or moved-aside file appears.
        EXPECT_EQ (folderNames (root / "Kivo/Synth"), std::vector<std::string> { "identidad.txt" });
    }
}

// A file that cannot be understood and holds no usable key is kept, byte for byte, under a name that
// says so, and only then does a new key take its place.
TEST_F (IdentityFile, ADamagedFileWithoutAKeyIsMovedAsideBeforeANewKeyIsMade)
{
    // The text holds NUL bytes, so the string is built with an explicit length. `sizeof - 1` drops
    // the terminating NUL.
    static constexpr char notText[] = "\0\0\0\0\xff\xfe garbage";
    const std::string cases[] {
        "key=" + someKey.substr (1) + "\r\nsounds=4\r\n",              // 63 digits
        "key=" + someKey.substr (0, 20) + " " + someKey.substr (20) + "\nsounds=4\n", // a space inside
        "sounds=4\r\nmelodies=2\r\n",                                  // no key line
        std::string (notText, sizeof notText - 1),                     // not text at all
    };
    for (const auto& text : cases)
    {
        SCOPED_TRACE (text);
        // Each case starts with no folder, so only this case's files are counted.
        fs::remove_all (root / "Kivo");
        writeFile (text);
        Identity identity;
        const auto outcome = identity.adoptOrCreateKey (madeKey);
        EXPECT_TRUE (outcome.usable);
        EXPECT_EQ (identity.key, madeKey());

        const auto names = folderNames (root / "Kivo/Synth");
        ASSERT_EQ (names.size(), 2u);
        // After sorting, the moved-aside name follows `identidad.txt`, which is a prefix of it.
        EXPECT_EQ (names[0], "identidad.txt");
        EXPECT_EQ (names[1].rfind ("identidad.txt.damaged-", 0), 0u) << names[1];
        EXPECT_EQ (readFile ((root / "Kivo/Synth" / names[1]).string()), text);
        EXPECT_NE (outcome.message.find (names[1]), std::string::npos) << outcome.message;
        EXPECT_EQ (outcome.message.find ('\n'), std::string::npos) << "one line: " << outcome.message;

        Identity stored;
        // The new file holding the made key reads back as readable.
        EXPECT_EQ (stored.load().state, Identity::FileState::readable);
        EXPECT_EQ (stored.key, madeKey());
    }
}

// A file that exists but cannot be opened is left exactly as it is: the program refuses, or goes on with
// a key in memory that never reaches the file.
TEST_F (IdentityFile, AFileThatCannotBeOpenedIsLeftAlone)
{
    const auto path = Identity::file();
    struct Case
    {
        const char* name;
        std::function<void()> make;
        std::function<bool()> unchanged;
    };
    const std::string text = "key=" + someKey + "\r\nsounds=4\r\n";
    // Each case pairs a way to block the file with a check that it is still exactly as made: a
    // link to itself, a folder, and a link to a missing target.
    std::vector<Case> cases {
        { "a loop of links", [&] { fs::create_directories (fs::path (path).parent_path()); fs::create_symlink (path, path); },
          [&] { return fs::is_symlink (path) && fs::read_symlink (path) == path; } },
        { "a folder", [&] { fs::create_directories (path); }, [&] { return fs::is_directory (path); } },
        { "a link to nothing", [&] { fs::create_directories (fs::path (path).parent_path()); fs::create_symlink ("elsewhere.txt", path); },
          [&] { return fs::is_symlink (path) && ! fs::exists (fs::path (path).parent_path() / "elsewhere.txt"); } },
    };
    // Mode 000 cannot stop a root process from reading, so that case is added only for other
    // users.
    if (::geteuid() != 0)
        cases.push_back ({ "mode 000", [&] { writeFile (text); fs::permissions (path, fs::perms::none); },
                           [&] { fs::permissions (path, fs::perms::owner_read); return readFile (path) == text; } });
    else
        std::cout << "[ note ] mode 000 cannot stop root from reading: covered by the other cases\n";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fs::remove_all (root / "Kivo");
        c.make();

        Identity identity;
        const auto outcome = identity.adoptOrCreateKey (madeKey);
        EXPECT_FALSE (outcome.usable);
        EXPECT_NE (outcome.message.find (path), std::string::npos) << outcome.message;
        EXPECT_FALSE (identity.hasKey);

        // After refusal, the program can go on with a key held only in memory.
        identity.keepInMemory (madeKey);
        EXPECT_EQ (identity.key, madeKey());
        const auto first = identity.takeCounters (true);
        const auto second = identity.takeCounters (true);
        // The in-memory counter still advances by one per take, though nothing is saved. The
        // refusal was reported by `adoptOrCreateKey`, so the take reports no problem.
        EXPECT_EQ (second.sound, first.sound + 1) << "the copy still counts";
        EXPECT_FALSE (second.saved);
        EXPECT_EQ (second.problem, "") << "already said once";
        EXPECT_TRUE (c.unchanged());
        EXPECT_EQ (folderNames (root / "Kivo/Synth"), std::vector<std::string> { "identidad.txt" }) << "nothing moved aside";
    }
}

// A readable key next to a damaged counter: the key is the user's, so the file is neither replaced nor
// written, and the codes it would hand out are unknown.
TEST_F (IdentityFile, ADamagedCounterBesideAReadableKeyLeavesTheFileAsItIs)
{
    const std::string text = "key=" + someKey + "\r\nsounds=abc\r\nmelodies=3\r\n";
    writeFile (text);
    Identity identity;
    const auto outcome = identity.adoptOrCreateKey (madeKey);
    EXPECT_FALSE (outcome.usable);
    // The bad counter is on the file's second line, and the message names it.
    EXPECT_NE (outcome.message.find ("line 2"), std::string::npos) << outcome.message;
    EXPECT_EQ (identity.key.toHex(), someKey) << "the key still plays";
    EXPECT_EQ (identity.melodies, 3);

    const auto taken = identity.takeCounters (true);
    EXPECT_FALSE (taken.saved);
    EXPECT_NE (taken.problem.find ("line 2"), std::string::npos) << taken.problem;
    // Neither `adoptOrCreateKey` nor the take changed or replaced the file.
    EXPECT_EQ (readFile (Identity::file()), text);
    EXPECT_EQ (folderNames (root / "Kivo/Synth"), std::vector<std::string> { "identidad.txt" });
}

// Counters are taken only under the lock: without it two programs may hand out the same code.
TEST_F (IdentityFile, WithoutTheLockNothingIsTakenFromTheFile)
{
    Identity identity;
    identity.key = madeKey();
    identity.hasKey = true;
    identity.sounds = 4;
    ASSERT_TRUE (identity.save());
    const auto text = readFile (Identity::file());
    // A lock file that no one can open, root included.
    const auto lock = root / "Kivo/Synth/.identidad.lock";
    // A link to itself cannot be opened by anyone, so taking the lock fails even for root.
    fs::create_symlink (lock, lock);

    Identity other;
    const auto outcome = other.adoptOrCreateKey (madeKey);
    EXPECT_FALSE (outcome.usable);
    EXPECT_NE (outcome.message.find ("cannot lock"), std::string::npos) << outcome.message;

    const auto taken = identity.takeCounters (true);
    EXPECT_FALSE (taken.saved);
    EXPECT_NE (taken.problem.find (".identidad.lock"), std::string::npos) << taken.problem;
    EXPECT_NE (taken.problem.find ("symbolic links"), std::string::npos) << "names the reason: " << taken.problem;
    EXPECT_EQ (readFile (Identity::file()), text);
}

// Someone put another identity in place while a program ran (a restored copy): it is not overwritten with
// the key the program loaded earlier.
TEST_F (IdentityFile, AnIdentityPutInPlaceMeanwhileIsNotOverwritten)
{
    Identity running;
    ASSERT_TRUE (running.adoptOrCreateKey (madeKey).usable);
    // A take under the lock succeeds first, so the later refusal comes only from the replaced
    // file.
    ASSERT_TRUE (running.takeCounters (false).saved);

    const std::string restored = "key=" + someKey + "\r\nsounds=2\r\nmelodies=0\r\ngrooves=0\r\n";
    writeFile (restored);
    // The file now holds another key, so the take refuses rather than writing the running key over
    // it.
    const auto taken = running.takeCounters (false);
    EXPECT_FALSE (taken.saved);
    EXPECT_NE (taken.problem.find ("another key"), std::string::npos) << taken.problem;
    EXPECT_EQ (readFile (Identity::file()), restored);
}

TEST_F (IdentityFile, CountersNeverWrapRound)
{
    // Sounds already stands at the largest `int64_t`, so one more sound has no counter.
    writeFile ("key=" + someKey + "\r\nsounds=9223372036854775807\r\nmelodies=1\r\n");
    Identity identity;
    ASSERT_TRUE (identity.adoptOrCreateKey (madeKey).usable);
    const auto taken = identity.takeCounters (true);
    EXPECT_FALSE (taken.saved);
    EXPECT_NE (taken.problem.find ("no counter left"), std::string::npos) << taken.problem;
    // The refused take leaves both counters as they were: sounds is not advanced and does not wrap
    // round.
    EXPECT_EQ (identity.sounds, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ (identity.melodies, 1);
}

// A program killed while saving leaves a temporary file that holds the key; the next one clears it.
TEST_F (IdentityFile, TemporaryFilesOfAKilledProgramAreClearedByTheNext)
{
    const auto folder = root / "Kivo/Synth";
    fs::create_directories (folder);
    // The program's temporary name is a dot, `identidad_temp`, 16 hex digits and `.txt`. Only a
    // name of that exact form is cleared.
    const auto leftover = folder / ".identidad_temp0123456789abcdef.txt";
    std::ofstream (leftover) << "key=" << someKey << "\r\n";
    // Names the program never makes are someone else's.
    const auto others = { folder / ".identidad_temp.txt", folder / "identidad_temp0123456789abcdef.txt",
                          folder / ".identidad_temp0123456789abcdef.txt.bak" };
    for (const auto& other : others)
        std::ofstream (other) << "mine";

    Identity identity;
    ASSERT_TRUE (identity.adoptOrCreateKey (madeKey).usable);
    EXPECT_FALSE (fs::exists (leftover));
    for (const auto& other : others)
        EXPECT_EQ (readFile (other.string()), "mine") << other;
}

TEST_F (IdentityFile, AFailedSaveSaysWhy)
{
    // The folder the file goes in is a file.
    fs::create_directories (root / "Kivo");
    // `Synth` is a regular file, so the folder cannot be made. The reason must name the path and
    // the system's error text.
    std::ofstream (root / "Kivo/Synth") << "not a folder";
    Identity identity;
    identity.key = madeKey();
    identity.hasKey = true;
    std::string why;
    EXPECT_FALSE (identity.save (&why));
    EXPECT_NE (why.find (Identity::file()), std::string::npos) << why;
    EXPECT_NE (why.find ("Not a directory"), std::string::npos) << why;
}
