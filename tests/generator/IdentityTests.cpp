#include "generator/Identity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace
{

/** Points the application-data folder at a fresh temporary folder, never the real home. */
class IdentityFile : public testing::Test
{
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("kivo-identity-" + std::to_string (::getpid()) + "-"
                                            + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all (root);
        fs::create_directories (root);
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
        return info.st_mode & 0777;
    }

    fs::path root;
    std::optional<std::string> saved;
};



} // namespace

TEST_F (IdentityFile, LivesInTheApplicationDataFolder)
{
    EXPECT_EQ (Identity::file(), (root / "Kivo/Synth/identidad.txt").string());
}

TEST_F (IdentityFile, NoFileGivesDefaultsAndTheFirstSaveCreatesAPrivateFolder)
{
    Identity identity;
    identity.sounds = 5;
    identity.load();
    EXPECT_EQ (identity, Identity());
    EXPECT_FALSE (identity.hasKey);

    identity.key = kivo::UserKey::fromString ("someone");
    identity.hasKey = true;
    identity.sounds = 3;
    identity.melodies = -2;
    identity.grooves = 7;
    ASSERT_TRUE (identity.save());

    const auto path = Identity::file();
    EXPECT_EQ (permissions (path), 0600u);
    EXPECT_EQ (permissions (fs::path (path).parent_path()), 0700u);
    EXPECT_EQ (readFile (path), "key=" + identity.key.toHex() + "\r\nsounds=3\r\nmelodies=-2\r\ngrooves=7\r\n");

    Identity reloaded;
    reloaded.load();
    EXPECT_EQ (reloaded, identity);
    // No temporary file is left behind.
    EXPECT_EQ (std::distance (fs::directory_iterator (fs::path (path).parent_path()), fs::directory_iterator()), 1);
}

TEST_F (IdentityFile, ReadingRules)
{
    struct Case
    {
        const char* text;
        bool hasKey;
        std::int64_t sounds;
        std::int64_t melodies;
    };
    const std::string upperKey = "KEY=x\nkey=00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF\n";
    const Case cases[] {
        { "sounds\n", false, 0, 0 },
        { "sounds   =   12\rmelodies=4", false, 12, 4 },
        { " sounds=7\r\nsounds=9\r\n", false, 9, 0 },
        { "sounds=-3abc\nmelodies=x1\n", false, -3, 0 },
        { "key=0011223344556677889900112233445566778899001122334455667788990\n", false, 0, 0 }, // 63 digits
        { "key=zz11223344556677889900112233445566778899001122334455667788990a\n", false, 0, 0 },
        { upperKey.c_str(), true, 0, 0 },
        { "", false, 0, 0 },
        { "\x01\xff=\n===\n", false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto identity = Identity::fromText (c.text);
        EXPECT_EQ (identity.hasKey, c.hasKey);
        EXPECT_EQ (identity.sounds, c.sounds);
        EXPECT_EQ (identity.melodies, c.melodies);
    }
}

TEST_F (IdentityFile, UnknownLinesAreDroppedByTheNextSave)
{
    writeFile ("colour=blue\nsounds=4\n");
    Identity identity;
    identity.load();
    EXPECT_EQ (identity.sounds, 4);
    ASSERT_TRUE (identity.save());
    EXPECT_EQ (readFile (Identity::file()), "sounds=4\r\nmelodies=0\r\ngrooves=0\r\n");
}

TEST_F (IdentityFile, AFolderInPlaceOfTheFileReadsAsDefaultsAndSaveFailsKeepingIt)
{
    fs::create_directories (Identity::file());
    Identity identity;
    identity.load();
    EXPECT_EQ (identity, Identity());
    identity.sounds = 1;
    EXPECT_FALSE (identity.save());
    EXPECT_TRUE (fs::is_directory (Identity::file()));
}

TEST_F (IdentityFile, TwoCopiesTakingCountersNeverHandOutTheSameCode)
{
    Identity first;
    first.load();
    Identity second = first; // both loaded the same file before either saved

    const auto a = first.takeCounters (true);
    const auto b = second.takeCounters (true);
    const auto c = first.takeCounters (false);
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
    EXPECT_EQ (std::adjacent_find (all.begin(), all.end()), all.end());
}
