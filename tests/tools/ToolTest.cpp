#include "ToolTest.h"

#include "kivo/Commands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kivo::tool::test
{

namespace fs = std::filesystem;

Run kivo (const std::vector<std::string>& arguments, const std::string& input)
{
    std::vector<const char*> argv { "kivo" };
    for (const auto& argument : arguments)
        argv.push_back (argument.c_str());
    std::istringstream in (input);
    std::ostringstream out, err;
    Run result;
    result.status = run ((int) argv.size(), argv.data(), in, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

void ToolTest::SetUp()
{
    std::string pattern = (fs::temp_directory_path() / "kivo-tool-test-XXXXXX").string();
    ASSERT_NE (::mkdtemp (pattern.data()), nullptr);
    folder = pattern;
    fs::create_directory (folder / "config");
    ::setenv ("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    // The sound library too: sounds the tests make never reach the user's.
    ::setenv ("XDG_DATA_HOME", (folder / "data").c_str(), 1);
}

void ToolTest::TearDown()
{
    std::error_code ignored;
    fs::permissions (folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all (folder, ignored);
}

std::vector<std::string> ToolTest::listing (const fs::path& root)
{
    std::vector<std::string> entries;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator (root, error))
        entries.push_back (fs::relative (entry.path(), root).string());
    std::sort (entries.begin(), entries.end());
    return entries;
}

WavContents readWav (const fs::path& file)
{
    WavContents contents;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::FileInputStream (juce::File (fs::absolute (file).string())), true));
    if (reader == nullptr)
        return contents;
    contents.sampleRate = reader->sampleRate;
    contents.numChannels = (int) reader->numChannels;
    contents.bitsPerSample = (int) reader->bitsPerSample;
    contents.audio.setSize (contents.numChannels, (int) reader->lengthInSamples);
    reader->read (&contents.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return contents;
}

bool readMidi (const fs::path& file, juce::MidiFile& midi)
{
    juce::FileInputStream stream (juce::File (fs::absolute (file).string()));
    return stream.openedOk() && midi.readFrom (stream);
}

std::string readText (const fs::path& file)
{
    std::ifstream stream (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
}

void writeText (const fs::path& file, const std::string& text)
{
    std::ofstream (file, std::ios::binary) << text;
}

float peakOf (const juce::AudioBuffer<float>& audio)
{
    float peak = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float sample = audio.getSample (c, i);
            if (! std::isfinite (sample))
                return std::nanf ("");
            peak = std::max (peak, std::abs (sample));
        }
    return peak;
}

} // namespace kivo::tool::test

int main (int argc, char** argv)
{
    // Before anything runs, point the identity away from the real home, in case a test forgets.
    ::setenv ("XDG_CONFIG_HOME", (std::filesystem::temp_directory_path() / "kivo-tool-test-no-identity").c_str(), 1);
    ::setenv ("XDG_DATA_HOME", (std::filesystem::temp_directory_path() / "kivo-tool-test-no-library").c_str(), 1);
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
