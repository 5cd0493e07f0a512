// The plug-in reads the user's identity file as the tool does, through the built bundle: a file that
// cannot be understood is kept under another name before a new key is made, and a file that cannot be
// opened is left alone while the instance plays with a key of its own. Either is told in the saved
// state's problem field.
#include "HostFixture.h"

#include "generator/Identity.h"
#include "generator/SoundGenerator.h"
#include "library/SoundLibrary.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

const std::string someKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

std::string fileText (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), {} };
}

/** Each test's instances keep their identity in a folder of the test's own, written before they load. */
class IdentityFileTest : public HostTest
{
protected:
    void SetUp() override
    {
        config = fs::temp_directory_path() / ("kivo-identity-" + std::to_string (::getpid()) + "-"
                                              + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all (config);
        fs::create_directories (config / "Kivo/Synth");
        previous = std::getenv ("XDG_CONFIG_HOME");
        ::setenv ("XDG_CONFIG_HOME", config.c_str(), 1);
        file = kivo::Identity::file();
    }

    void TearDown() override
    {
        host.reset();
        ::setenv ("XDG_CONFIG_HOME", previous.c_str(), 1);
        std::error_code ignored;
        fs::permissions (file, fs::perms::owner_read | fs::perms::owner_write, ignored);
        fs::remove_all (config, ignored);
    }

    /** Loads an instance and waits for its first sound. */
    void loadAndPlay()
    {
        host = loadInstance();
        ASSERT_NE (host, nullptr);
        ASSERT_TRUE (waitFor (*host, [this] { return patchCode (*host).isNotEmpty(); }));
    }

    /** The names in the identity folder, the lock file left out. */
    std::vector<std::string> folderNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator (config / "Kivo/Synth"))
            if (entry.path().filename() != ".identidad.lock")
                names.push_back (entry.path().filename().string());
        std::sort (names.begin(), names.end());
        return names;
    }

    fs::path config;
    std::string previous;
    std::string file;
};

TEST_F (IdentityFileTest, ADamagedFileIsKeptAsideBeforeANewKeyIsMade)
{
    const std::string damaged = "key=" + someKey.substr (1) + "\r\nsounds=4\r\n";
    std::ofstream (file, std::ios::binary) << damaged;
    loadAndPlay();

    const auto names = folderNames();
    ASSERT_EQ (names.size(), 2u);
    EXPECT_EQ (names[0], "identidad.txt");
    EXPECT_EQ (names[1].rfind ("identidad.txt.damaged-", 0), 0u) << names[1];
    EXPECT_EQ (fileText (config / "Kivo/Synth" / names[1]), damaged) << "kept byte for byte";
    kivo::Identity stored;
    stored.load();
    EXPECT_TRUE (stored.hasKey) << "a new key in the file's place";

    const auto problem = stateAttribute (*host, "identityProblem");
    EXPECT_TRUE (problem.contains (names[1])) << problem;
}

TEST_F (IdentityFileTest, AFileThatCannotBeOpenedIsLeftAloneWhileTheInstancePlays)
{
    struct Case
    {
        const char* name;
        std::function<void()> make;
        std::function<bool()> unchanged;
    };
    const std::string text = "key=" + someKey + "\r\nsounds=4\r\n";
    std::vector<Case> cases {
        { "a loop of links", [&] { fs::create_symlink (file, file); },
          [&] { return fs::is_symlink (file) && fs::read_symlink (file) == file; } },
    };
    if (::geteuid() != 0)
        cases.push_back ({ "mode 000", [&] { std::ofstream (file, std::ios::binary) << text; fs::permissions (file, fs::perms::none); },
                           [&] { fs::permissions (file, fs::perms::owner_read); return fileText (file) == text; } });
    else
        std::cout << "[ note ] running as root, where mode 000 does not stop reading: a loop of links stands in\n";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fs::remove_all (config / "Kivo/Synth");
        fs::create_directories (config / "Kivo/Synth");
        c.make();
        loadAndPlay();
        const auto first = patchCode (*host);
        press (*host, "New Sound");
        EXPECT_TRUE (waitFor (*host, [&] { return patchCode (*host) != first; })) << "New Sound works";

        const auto problem = stateAttribute (*host, "identityProblem");
        EXPECT_TRUE (problem.contains (file)) << problem;
        EXPECT_TRUE (problem.contains ("temporary key")) << problem;
        host.reset();
        EXPECT_TRUE (c.unchanged());
        EXPECT_EQ (folderNames(), std::vector<std::string> { "identidad.txt" }) << "nothing made, nothing moved";
    }
}

// A key that reads beside a counter that does not: the instance plays with the user's own key and leaves
// the file for the user to mend.
TEST_F (IdentityFileTest, ADamagedCounterKeepsTheKeyAndTheFile)
{
    const std::string text = "key=" + someKey + "\r\nsounds=abc\r\n";
    std::ofstream (file, std::ios::binary) << text;
    loadAndPlay();
    const auto problem = stateAttribute (*host, "identityProblem");
    EXPECT_TRUE (problem.contains ("line 2")) << problem;
    // The code is one of the user's first: a probing instance of the host may have taken one before.
    kivo::UserKey key;
    ASSERT_TRUE (kivo::UserKey::fromHex (someKey, key));
    const kivo::SoundGenerator generator (key);
    const auto code = patchCode (*host).toStdString();
    EXPECT_TRUE (code == generator.makeCode (0) || code == generator.makeCode (1)) << code;
    host.reset();
    EXPECT_EQ (fileText (file), text);
    EXPECT_EQ (folderNames(), std::vector<std::string> { "identidad.txt" });
}

// The sound library knows every code it recorded: an identity file restored from an old copy never makes
// an instance hand one of them out again.
TEST_F (IdentityFileTest, ARestoredOldIdentityContinuesPastTheLibrarysCodes)
{
    const auto key = kivo::UserKey::fromString ("restored in the plug-in");
    const kivo::SoundGenerator generator (key);
    constexpr std::int64_t recorded = 5;
    kivo::SoundRecord row;
    row.code = generator.makeCode ((std::uint64_t) recorded);
    row.soundCounter = recorded;
    row.keyCheck = kivo::keyCheckOf (key);
    row.time = "2026-12-01T00:00:00.000Z";
    ASSERT_TRUE (kivo::SoundLibrary().record (row).ok());

    kivo::Identity old;
    old.key = key;
    old.hasKey = true;
    old.sounds = 1;
    ASSERT_TRUE (old.save());
    loadAndPlay();

    // A probing instance of the host may have taken the first code after the library's.
    const auto code = patchCode (*host).toStdString();
    EXPECT_TRUE (code == generator.makeCode (recorded + 1) || code == generator.makeCode (recorded + 2)) << code;
    EXPECT_EQ (stateAttribute (*host, "libraryProblem"), "");
}

} // namespace
