/*
 * Helpers for the command-line tests. `kivo` runs the command in-process on string streams.
 * `kivoWithMounts` runs the built binary in a child that has its own mount namespace, with its
 * output in unlinked temporary files. `ToolTest` gives each test a fresh temporary folder and
 * points the XDG config and data variables into it. The remaining functions read WAV, MIDI and
 * text files back and measure peaks.
 */
#include "ToolTest.h"

#include "kivo/cli/Commands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kivo::tool::test
{

namespace fs = std::filesystem;

Run kivo (const std::vector<std::string>& arguments, const std::string& input)
{
    // argv[0] is "kivo"; the pointers borrow from `arguments`, which outlives the call.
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

namespace
{
/** The exit status of a child that could not set up its mounts; kivo itself never exits with it. */
constexpr int noMountStatus = 77;

// Rewinds first, because the child's writes moved the shared file offset to the end. It closes the
// descriptor, so each one can be read only once.
std::string contentsOf (int fd)
{
    std::string text;
    ::lseek (fd, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = ::read (fd, buffer, sizeof (buffer))) > 0;)
        text.append (buffer, (std::size_t) n);
    ::close (fd);
    return text;
}
} // namespace

std::optional<MountedRun> kivoWithMounts (const std::vector<std::string>& arguments, const std::function<bool()>& prepare,
                                          const std::function<std::string()>& inspect)
{
    // The output goes to files made before the mounts, outside whatever they hide.
    char outName[] = "/tmp/kivo-mount-out-XXXXXX", errName[] = "/tmp/kivo-mount-err-XXXXXX", seenName[] = "/tmp/kivo-mount-seen-XXXXXX";
    const int out = ::mkstemp (outName), err = ::mkstemp (errName), seen = ::mkstemp (seenName);
    // Unlinked at once: the open descriptors still work, and the files disappear when they close.
    for (const auto* name : { outName, errName, seenName })
        ::unlink (name);
    std::vector<const char*> argv { KIVO_TOOL };
    for (const auto& argument : arguments)
        argv.push_back (argument.c_str());
    // execv needs a null-terminated argument list.
    argv.push_back (nullptr);

    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // A mount namespace of its own, made recursively private so that nothing `prepare` mounts
        // spreads back to the test's namespace. Any failure here is reported as the skip status.
        if (::unshare (CLONE_NEWNS) != 0 || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || ! prepare())
            ::_exit (noMountStatus);
        // A second fork keeps this child alive after kivo exits, so `inspect` still sees the
        // mounts.
        const pid_t tool = ::fork();
        if (tool == 0)
        {
            ::dup2 (out, STDOUT_FILENO);
            ::dup2 (err, STDERR_FILENO);
            ::execv (KIVO_TOOL, const_cast<char* const*> (argv.data()));
            ::_exit (127);
        }
        int status = 0;
        ::waitpid (tool, &status, 0);
        if (inspect)
        {
            const auto text = inspect();
            [[maybe_unused]] const auto written = ::write (seen, text.data(), text.size());
        }
        ::_exit (WIFEXITED (status) ? WEXITSTATUS (status) : 128);
    }
    int status = 0;
    ::waitpid (pid, &status, 0);
    MountedRun run;
    run.out = contentsOf (out);
    run.err = contentsOf (err);
    run.seen = contentsOf (seen);
    // No result when the namespace child crashed or could not mount, so the caller can skip.
    if (! WIFEXITED (status) || WEXITSTATUS (status) == noMountStatus)
        return std::nullopt;
    run.status = WEXITSTATUS (status);
    return run;
}

bool mountReadOnly (const fs::path& folder)
{
    // A bind mount cannot be read-only when it is made; the remount adds read-only.
    return ::mount (folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0
        && ::mount (nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

bool mountSmallDisk (const fs::path& folder, std::size_t bytes)
{
    // tmpfs takes its size limit in bytes, e.g. "size=65536".
    const auto options = "size=" + std::to_string (bytes);
    return ::mount ("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

void ToolTest::SetUp()
{
    std::string pattern = (fs::temp_directory_path() / "kivo-tool-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place; on failure the test stops before `folder` is set.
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
    // Restores owner access first, so a test that left its folder unwritable does not block
    // removal.
    fs::permissions (folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all (folder, ignored);
}

std::vector<std::string> ToolTest::listing (const fs::path& root)
{
    std::vector<std::string> entries;
    std::error_code error;
    // The error_code overload turns a missing root into an empty listing instead of an exception.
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
    // A file that is not a WAV leaves every field at zero and the buffer empty.
    if (reader == nullptr)
        return contents;
    contents.sampleRate = reader->sampleRate;
    contents.numChannels = (int) reader->numChannels;
    contents.bitsPerSample = (int) reader->bitsPerSample;
    contents.audio.setSize (contents.numChannels, (int) reader->lengthInSamples);
    // The two trailing flags fill missing left or right channels from the reader's other channel.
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
            // Any non-finite sample makes the whole result NaN, which fails every comparison a
            // test makes.
            if (! std::isfinite (sample))
                return std::nanf ("");
            peak = std::max (peak, std::abs (sample));
        }
    return peak;
}

} // namespace kivo::tool::test

// The XDG variables are set before any test runs, so a test fixture that does not set its own
// folders still never touches the user's folders.
int main (int argc, char** argv)
{
    // Before anything runs, point the identity away from the real home, in case a test forgets.
    ::setenv ("XDG_CONFIG_HOME", (std::filesystem::temp_directory_path() / "kivo-tool-test-no-identity").c_str(), 1);
    ::setenv ("XDG_DATA_HOME", (std::filesystem::temp_directory_path() / "kivo-tool-test-no-library").c_str(), 1);
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
