#include "HostFixture.h"

#include "generator/Identity.h"
#include "generator/SoundGenerator.h"
#include "patterns/Groove.h"
#include "patterns/MelodyText.h"
#include "patterns/MidiFile.h"
#include "sound/Companion.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The plug-in and the kivo tool make sounds through one recipe. A user who makes a sound with either,
// from the same identity, must get the same sound: the same patch, melody and drums.

namespace
{

std::string fileText (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), {} };
}

std::vector<std::uint8_t> fileBytes (const std::filesystem::path& file)
{
    const auto text = fileText (file);
    return { text.begin(), text.end() };
}

/** A private identity folder holding `identity`, made the current one while this lives. */
class IdentityFolder
{
public:
    explicit IdentityFolder (const kivo::Identity& identity)
        : folder (std::filesystem::temp_directory_path() / ("kivo-recipe-" + std::to_string (++count) + "-"
                                                            + std::to_string (::getpid()))),
          previous (std::getenv ("XDG_CONFIG_HOME"))
    {
        std::filesystem::create_directories (folder);
        ::setenv ("XDG_CONFIG_HOME", folder.c_str(), 1);
        EXPECT_TRUE (identity.save());
    }

    ~IdentityFolder()
    {
        ::setenv ("XDG_CONFIG_HOME", previous.c_str(), 1);
        std::filesystem::remove_all (folder);
    }

    std::filesystem::path folder;

private:
    std::string previous;
    static inline int count = 0;
};

/** Each test loads its instances itself, after choosing the identity they read. */
class RecipeTest : public HostTest
{
protected:
    void SetUp() override {}
};

TEST_F (RecipeTest, PluginAndToolMakeTheSameSoundFromTheSameIdentity)
{
    kivo::Identity identity;
    identity.key = kivo::UserKey::fromString ("recipe");
    identity.hasKey = true;
    identity.sounds = 5;
    identity.melodies = 3;

    // The plug-in's first sound takes the next code, as New Sound does.
    juce::String patchText, melodyText, kitCode, kitSeed, kitStyle, kitVer;
    {
        const IdentityFolder config (identity);
        auto instance = loadInstance();
        ASSERT_NE (instance, nullptr);
        ASSERT_TRUE (waitFor (*instance, [&] { return patchCode (*instance).isNotEmpty(); }));
        patchText = stateAttribute (*instance, "patch");
        melodyText = stateAttribute (*instance, "melody");
        kitCode = stateAttribute (*instance, "kitCode");
        kitSeed = stateAttribute (*instance, "kitSeed");
        kitStyle = stateAttribute (*instance, "kitStyle");
        kitVer = stateAttribute (*instance, "kitVer");
    }

    // Loading a bundle may make a probing instance first, which takes a code of its own: the tool starts
    // from the counters the plug-in's sound was made with.
    const auto patch = kivo::Patch::deserialize (patchText.toStdString());
    const kivo::SoundGenerator generator (identity.key);
    const auto start = identity.sounds;
    while (identity.sounds < start + 4 && generator.makeCode ((std::uint64_t) identity.sounds) != patch.code)
        ++identity.sounds;
    ASSERT_EQ (generator.makeCode ((std::uint64_t) identity.sounds), patch.code);
    identity.melodies += identity.sounds - start;

    // The tool, from a copy of the same identity, in another process. It keeps a sound library of its own,
    // as on another machine: the plug-in's library holds the code now, and codes a library holds are
    // never handed out again.
    const IdentityFolder config (identity);
    const auto out = config.folder / "sounds";
    const auto command = std::string ("XDG_CONFIG_HOME='") + config.folder.string() + "' XDG_DATA_HOME='"
                         + (config.folder / "data").string() + "' '" + KIVO_TOOL + "' new --out '" + out.string()
                         + "' > /dev/null";
    ASSERT_EQ (std::system (command.c_str()), 0);

    const auto folder = out / patch.code;
    ASSERT_TRUE (std::filesystem::is_directory (folder)) << patch.code;
    EXPECT_EQ (fileText (folder / "patch.txt"), patchText.toStdString());

    const auto melody = kivo::melodyFromText (melodyText.toStdString());
    EXPECT_EQ (fileBytes (folder / "melody.mid"), kivo::toLoopMidiFile (melody.notes, melody.bars, melody.bpm, "Melody", 0));

    // The kit values the plug-in saved are the ones the tool made its kit and groove from.
    const auto values = kivo::newKitValues (identity.key, patch.code, patch.style);
    EXPECT_EQ (kitCode.toStdString(), values.kitCode);
    EXPECT_EQ (kitSeed.getHexValue64(), (juce::int64) values.kitSeed);
    EXPECT_EQ (kitStyle.getIntValue(), values.kitStyle);
    EXPECT_EQ (kitVer.getIntValue(), values.kitVer);
    EXPECT_EQ (fileBytes (folder / "drums.mid"),
               kivo::drumsToLoopMidi (kivo::grooveOf (identity.key, values), melody.bpm));
}

} // namespace
