#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

// JUCE must be initialised before any plug-in is loaded, and stay so for the whole run. The plug-in
// keeps the user's identity in the application-data folder and records its sounds in the user's data
// folder: point both at private temporary folders so that no test ever touches the real ones.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const auto config = std::filesystem::temp_directory_path() / ("kivo-host-tests-" + std::to_string (::getpid()));
    std::filesystem::create_directories (config);
    ::setenv ("XDG_CONFIG_HOME", config.c_str(), 1);
    std::filesystem::create_directories (config / "data");
    ::setenv ("XDG_DATA_HOME", (config / "data").c_str(), 1);

    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        status = RUN_ALL_TESTS();
    }
    std::filesystem::remove_all (config);
    return status;
}
