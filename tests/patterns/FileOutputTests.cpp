/*
 * Tests writeFile. It must write the exact bytes given, truncating whatever the file held before,
 * and return false when the folder is missing or the device rejects the writes. Each test works in
 * a scratch folder under the system temp directory and removes it afterwards.
 */
#include "patterns/FileOutput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kivo
{
namespace
{

namespace fs = std::filesystem;

fs::path scratchFolder()
{
    // The name carries the gtest random seed, and create_directories leaves an existing folder
    // alone, so every call within one run returns the same path.
    const auto folder = fs::temp_directory_path() / ("kivo-file-output-" + std::to_string (::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories (folder);
    return folder;
}

TEST (FileOutput, WritesTheBytesAndReplacesOldContent)
{
    const auto path = scratchFolder() / "out.mid";
    const std::vector<std::uint8_t> bytes { 0, 1, 2, 255, 10, 13 };
    // A 1000-byte file is written first; reading back exactly six bytes then shows the second
    // write replaced the old content.
    ASSERT_TRUE (writeFile ((scratchFolder() / "out.mid").string(), std::vector<std::uint8_t> (1000, 7)));
    ASSERT_TRUE (writeFile (path.string(), bytes));

    std::ifstream in (path, std::ios::binary);
    const std::vector<std::uint8_t> back ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    EXPECT_EQ (back, bytes);
    fs::remove_all (scratchFolder());
}

TEST (FileOutput, ReportsFailures)
{
    const auto missing = scratchFolder() / "missing" / "out.mid";
    EXPECT_FALSE (writeFile (missing.string(), { 1, 2, 3 }));
    EXPECT_FALSE (fs::exists (missing.parent_path()));
    fs::remove_all (scratchFolder());

    // A full device accepts the open but fails the writes: that must not look like success.
    if (fs::exists ("/dev/full"))
    {
        EXPECT_FALSE (writeFile ("/dev/full", std::vector<std::uint8_t> (100, 1)));
    }
}

} // namespace
} // namespace kivo
