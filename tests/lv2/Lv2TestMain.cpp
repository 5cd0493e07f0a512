#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

// The plug-in keeps the user's identity in the configuration folder and its material in the data
// folder: both point at a private temporary folder, so no test touches the real ones.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const auto home = std::filesystem::temp_directory_path() / ("kivo-lv2-tests-" + std::to_string (::getpid()));
    for (const auto* variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME" })
    {
        std::filesystem::create_directories (home / variable);
        ::setenv (variable, (home / variable).c_str(), 1);
    }
    const auto status = RUN_ALL_TESTS();
    std::filesystem::remove_all (home);
    return status;
}
