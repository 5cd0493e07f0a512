#pragma once

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kivo::tool::test
{

/** What one in-process run of the command line gave. */
struct Run
{
    int status = 0;
    std::string out;
    std::string err;
};

Run kivo (const std::vector<std::string>& arguments, const std::string& input = {});

/** A run of `kivoWithMounts`, and what `inspect` saw after it, inside the namespace. */
struct MountedRun : Run
{
    std::string seen;
};

/** Runs the built `kivo` as a process in a mount namespace of its own, after `prepare` has run there:
    it mounts what a case needs, a read-only or a full file system, which root (as the tests run in CI)
    would otherwise see through. `inspect` runs there after `kivo` exits, while the mounts still stand.
    Nothing when the system allows no mount namespace or `prepare` returns false: the caller skips,
    saying so. */
std::optional<MountedRun> kivoWithMounts (const std::vector<std::string>& arguments, const std::function<bool()>& prepare,
                                          const std::function<std::string()>& inspect = {});

/** For `prepare`: `folder` mounted on itself read-only. */
bool mountReadOnly (const std::filesystem::path& folder);
/** For `prepare`: an empty file system of `bytes` on `folder`, hiding what the folder held. */
bool mountSmallDisk (const std::filesystem::path& folder, std::size_t bytes);

/** Every test runs in a fresh temporary folder with its own identity folder: the tests never see the
    user's real identity, and one test's counters never leak into another's. */
class ToolTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** A path inside the test's folder. */
    std::string path (const std::string& relative) const { return (folder / relative).string(); }

    /** Every file and folder below `root`, as relative paths, sorted. */
    static std::vector<std::string> listing (const std::filesystem::path& root);

    std::filesystem::path folder;
};

/** A WAV file read back with JUCE's reader. */
struct WavContents
{
    double sampleRate = 0.0;
    int numChannels = 0;
    int bitsPerSample = 0;
    juce::AudioBuffer<float> audio;
};

WavContents readWav (const std::filesystem::path& file);

/** A MIDI file read back with JUCE's reader; false when it is not one. */
bool readMidi (const std::filesystem::path& file, juce::MidiFile& midi);

std::string readText (const std::filesystem::path& file);
void writeText (const std::filesystem::path& file, const std::string& text);

/** The peak of every channel together; NaN when a sample is not finite. */
float peakOf (const juce::AudioBuffer<float>& audio);

} // namespace kivo::tool::test
