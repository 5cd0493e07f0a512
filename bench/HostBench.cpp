// Figures only a host can give: how long a New Sound press takes until the new sound plays (the
// job, the hand-over and the next block), and the audio thread's cost of processBlock with all
// sixteen voices of generated sounds, as a multiple of real time. Loads the built bundle the way
// the host tests do. Prints one "name value" line per figure.
//
//     kivo_bench_Host [presses, default 50]

#include "host/HeadlessHost.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr double benchRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numVoices = 16;
constexpr int playedSeconds = 10;
constexpr int retriggerBlocks = 47; // about half a second: every voice is always in its attack or sustain
constexpr int measuredSounds = 5;

juce::String patchCode (HeadlessHost& host)
{
    const auto state = host.getPluginChunk();
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    if (xml == nullptr)
        return {};
    return xml->getStringAttribute ("patch").upToFirstOccurrenceOf ("\n", false, false).fromFirstOccurrenceOf ("code=", false, false);
}

/** Plays blocks, as a host with its transport running does, until the sound's code changes. */
bool waitForNewCode (HeadlessHost& host, const juce::String& old, double timeoutSeconds)
{
    const auto deadline = Clock::now() + std::chrono::duration<double> (timeoutSeconds);
    juce::AudioBuffer<float> block;
    while (patchCode (host) == old)
    {
        if (Clock::now() > deadline)
            return false;
        host.processBlock (block, blockSize);
        HeadlessHost::pump (1);
    }
    return true;
}

void press (HeadlessHost& host)
{
    host.setParameter ("New Sound", 1.0f);
    host.setParameter ("New Sound", 0.0f);
}

double percentile (std::vector<double> values, double p)
{
    std::sort (values.begin(), values.end());
    const auto rank = std::clamp (std::ceil (p * (double) values.size()) - 1.0, 0.0, (double) values.size() - 1.0);
    const auto index = (std::size_t) rank;
    return values[index];
}

/** Seconds of audio per second of the calling thread's time, all sixteen voices held and retriggered. */
double realTimeFactorOfSixteenVoices (HeadlessHost& host)
{
    juce::AudioBuffer<float> block;
    double busy = 0.0;
    const int blocks = playedSeconds * (int) benchRate / blockSize;
    for (int b = 0; b < blocks; ++b)
    {
        if (b % retriggerBlocks == 0)
            for (int v = 0; v < numVoices; ++v)
            {
                const int note = 36 + 3 * v;
                host.sendMidi (juce::MidiMessage::noteOff (1, note), 0);
                host.sendMidi (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), v);
            }
        const auto start = Clock::now();
        host.processBlock (block, blockSize);
        busy += std::chrono::duration<double> (Clock::now() - start).count();
    }
    return (blocks * blockSize / benchRate) / busy;
}

} // namespace

int main (int argc, char** argv)
{
    const int presses = argc > 1 ? std::max (1, std::atoi (argv[1])) : 50;

    // A private identity, never the user's.
    const auto config = std::filesystem::temp_directory_path() / ("kivo-bench-host-" + std::to_string (::getpid()));
    std::filesystem::create_directories (config);
    ::setenv ("XDG_CONFIG_HOME", config.c_str(), 1);
    // Its sounds go to a library of its own too.
    std::filesystem::create_directories (config / "data");
    ::setenv ("XDG_DATA_HOME", (config / "data").c_str(), 1);

    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::String error;
        auto host = HeadlessHost::load (juce::File (KIVO_VST3_BUNDLE), error);
        if (host == nullptr)
        {
            std::fprintf (stderr, "cannot load the plug-in: %s\n", error.toRawUTF8());
            return 1;
        }
        host->prepare (benchRate, blockSize);
        if (! waitForNewCode (*host, {}, 30.0))
        {
            std::fprintf (stderr, "no first sound\n");
            return 1;
        }

        std::vector<double> pressToCommit;
        std::vector<double> realTime;
        for (int i = 0; i < presses && status == 0; ++i)
        {
            const auto old = patchCode (*host);
            const auto start = Clock::now();
            press (*host);
            if (! waitForNewCode (*host, old, 30.0))
            {
                std::fprintf (stderr, "press %d never committed\n", i);
                status = 1;
                break;
            }
            pressToCommit.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
            if (i < measuredSounds)
                realTime.push_back (realTimeFactorOfSixteenVoices (*host));
        }

        if (status == 0)
        {
            std::printf ("press_to_commit_p50_ms %.1f\n", percentile (pressToCommit, 0.50));
            std::printf ("press_to_commit_p95_ms %.1f\n", percentile (pressToCommit, 0.95));
            std::printf ("process_block_16_voices_xrt %.1f\n", percentile (realTime, 0.50));
            std::printf ("process_block_16_voices_xrt_min %.1f\n", percentile (realTime, 0.0));
        }
        host.reset();
    }
    std::filesystem::remove_all (config);
    return status;
}
