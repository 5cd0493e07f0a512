// Kivo beside another LV2 instrument, in one offline host and one run: the same chord through the built
// Kivo bundle playing the engine benchmark's heavy patch, and through synthv1 at its defaults and with
// its effects on. Prints "name value" lines: times real time (processor time of the rendering thread,
// median of the runs), output levels (a plug-in that failed to load or to take its sound would play
// silence, or something else, and look fast), and the ratios Kivo / synthv1.
//
// Usage: kivo_bench_Peers [--kivo-bundle folder] [--seconds 20] [--runs 3] [--blocks 256,64]
// Exit status 1 when an output is silent or Kivo's output is not the heavy patch's; the figures are
// printed all the same, with the reason.

#include "EngineRender.h"
#include "../HeavyPatch.h"
#include "Lv2Plugin.h"
#include "Render.h"
#include "SavedState.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace kivo::peers;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr const char* synthv1Uri = "http://synthv1.sourceforge.net/lv2";
// A level below this is no sound at all: what a plug-in that did not load its voices plays.
constexpr float silentBelow = 1.0e-4f;
// Empty blocks before the chord, untimed: the plug-in takes over a sound handed to it on its first block.
constexpr int warmUpBlocks = 8;
constexpr auto restoreTimeout = std::chrono::seconds (30);

// synthv1 with its effects on: every wet control of its effect rack at half, the compressor on (the
// limiter is on by default).
const std::map<std::string, float> synthv1Effects {
    { "CHO1_WET", 0.5f }, { "FLA1_WET", 0.5f }, { "PHA1_WET", 0.5f },
    { "DEL1_WET", 0.5f }, { "REV1_WET", 0.5f }, { "DYN1_COMPRESS", 1.0f },
};

struct Options
{
    std::string kivoBundle = KIVO_LV2_BUNDLE;
    double seconds = 20.0;
    int runs = 3;
    std::vector<int> blocks { 256, 64 };
};

Options parse (int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            throw std::runtime_error ("usage: kivo_bench_Peers [--kivo-bundle folder] [--seconds s] [--runs n] [--blocks 256,64]");
        const std::string value = argv[++i];
        if (arg == "--kivo-bundle")
            o.kivoBundle = value;
        else if (arg == "--seconds")
            o.seconds = std::stod (value);
        else if (arg == "--runs")
            o.runs = std::stoi (value);
        else if (arg == "--blocks")
        {
            o.blocks.clear();
            std::stringstream list (value);
            for (std::string b; std::getline (list, b, ',');)
                o.blocks.push_back (std::stoi (b));
        }
        else
            throw std::runtime_error ("unknown option " + arg);
    }
    if (o.runs < 1 || o.seconds <= 1.0 || o.blocks.empty())
        throw std::runtime_error ("need at least one run, one block length and more than a second");
    return o;
}

/** A private home for the run: the plug-in keeps its identity and library in the user's folders. */
class TemporaryHome
{
public:
    TemporaryHome()
    {
        char pattern[] = "/tmp/kivo-peers-XXXXXX";
        if (mkdtemp (pattern) == nullptr)
            throw std::runtime_error ("could not make a temporary folder");
        folder = pattern;
        setenv ("XDG_CONFIG_HOME", folder.c_str(), 1);
        setenv ("XDG_DATA_HOME", folder.c_str(), 1);
        setenv ("XDG_RUNTIME_DIR", folder.c_str(), 1);     // for synthv1's toolkit; mkdtemp made it private
    }
    ~TemporaryHome() { std::filesystem::remove_all (folder); }
    TemporaryHome (const TemporaryHome&) = delete;
    TemporaryHome& operator= (const TemporaryHome&) = delete;

private:
    std::string folder;
};

const LilvPlugin* pluginInBundle (Lv2World& world, const std::string& folder)
{
    const auto canonical = std::filesystem::canonical (folder).string() + "/";
    const auto* all = lilv_world_get_all_plugins (world.lilv());
    LILV_FOREACH (plugins, i, all)
    {
        const auto* plugin = lilv_plugins_get (all, i);
        char* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_bundle_uri (plugin)), nullptr);
        const bool here = path != nullptr && path == canonical;
        lilv_free (path);
        if (here)
            return plugin;
    }
    return nullptr;
}

/** Waits until the plug-in's other threads have settled (after a restore the plug-in analyses and
    records the sound on its job thread), so that they do not share the processor with the timed run. */
void waitForOtherThreads()
{
    constexpr auto interval = std::chrono::milliseconds (100);
    constexpr double quiet = 0.002;     // seconds of processor time per interval
    const auto deadline = std::chrono::steady_clock::now() + restoreTimeout;
    for (double before = otherThreadsSeconds(); std::chrono::steady_clock::now() < deadline;)
    {
        std::this_thread::sleep_for (interval);
        const double now = otherThreadsSeconds();
        if (now - before < quiet)
            return;
        before = now;
    }
}

/** A Kivo instance playing `patchText`: the state it saves on its own, with the patch text replaced,
    restored through the state interface; ready once it saves that patch text back. */
std::unique_ptr<Lv2Plugin> kivoPlaying (Lv2World& world, const LilvPlugin* kivo, int blockLength, const std::string& patchText)
{
    auto plugin = std::make_unique<Lv2Plugin> (world, kivo, sampleRate, blockLength);
    const auto saved = saveState (*plugin, world.urids());
    if (! saved)
        throw std::runtime_error ("Kivo saved no state");
    const auto heavy = withPatchText (*saved, patchText);
    if (! heavy || ! restoreState (*plugin, world.urids(), *heavy))
        throw std::runtime_error ("Kivo did not take a saved state holding the heavy patch");

    // The plug-in builds a restored sound on its own job thread and hands it to the audio on a later block.
    const auto deadline = std::chrono::steady_clock::now() + restoreTimeout;
    for (;;)
    {
        if (const auto now = saveState (*plugin, world.urids()); now && patchTextOf (*now) == patchText)
            break;
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error ("Kivo did not take the heavy patch within 30 s");
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    waitForOtherThreads();
    return plugin;
}

double decibels (float level) { return level > 0.0f ? 20.0 * std::log10 (level) : -999.0; }

struct Case
{
    std::string name;
    std::function<std::unique_ptr<Lv2Plugin> (int blockLength)> make;
};

struct Figures
{
    double median = 0.0;
    std::vector<double> runs;
    Rendering first;
};

/** Every case's runs, taken in turns (first runs of all cases, then second runs, ...) so that a change
    in the machine's load falls on all of them alike. */
std::vector<Figures> measure (const std::vector<Case>& cases, const Options& o, int blockLength, int frames)
{
    std::vector<Figures> figures (cases.size());
    for (int run = 0; run < o.runs; ++run)
        for (std::size_t c = 0; c < cases.size(); ++c)
        {
            auto plugin = cases[c].make (blockLength);
            auto r = renderChord (*plugin, sampleRate, blockLength, frames, warmUpBlocks, run == 0);
            figures[c].runs.push_back (r.timesRealTime());
            if (run == 0)
                figures[c].first = std::move (r);
        }
    for (auto& f : figures)
    {
        auto sorted = f.runs;
        std::sort (sorted.begin(), sorted.end());
        f.median = sorted[sorted.size() / 2];
    }
    return figures;
}

/** Where the plug-in's output first differs from the engine's, or -1 when it is the same bit for bit. */
long firstDifference (const Rendering& plugin, const std::vector<float>& left, const std::vector<float>& right, float& largest)
{
    long first = -1;
    largest = 0.0f;
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        const bool same = std::memcmp (&plugin.left[i], &left[i], sizeof (float)) == 0
                       && std::memcmp (&plugin.right[i], &right[i], sizeof (float)) == 0;
        if (! same && first < 0)
            first = (long) i;
        largest = std::max ({ largest, std::abs (plugin.left[i] - left[i]), std::abs (plugin.right[i] - right[i]) });
    }
    return first;
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        const auto o = parse (argc, argv);
        const TemporaryHome home;
        // synthv1 brings up a graphics toolkit even without its editor; headless, it needs the offscreen one.
        setenv ("QT_QPA_PLATFORM", "offscreen", 0);

        if (! std::filesystem::is_regular_file (std::filesystem::path (o.kivoBundle) / "manifest.ttl"))
            throw std::runtime_error ("no LV2 bundle at " + o.kivoBundle + " (the target KivoSynth_LV2 builds it)");
        Lv2World world;
        world.loadBundle (o.kivoBundle);
        const auto* kivo = pluginInBundle (world, o.kivoBundle);
        if (kivo == nullptr)
            throw std::runtime_error ("no plug-in in " + o.kivoBundle);
        const auto* synthv1 = world.find (synthv1Uri);

        const auto heavyText = kivo::bench::heavyPatch().serialize();
        std::vector<Case> cases {
            { "kivo_heavy", [&] (int block) { return kivoPlaying (world, kivo, block, heavyText); } },
        };
        if (synthv1 != nullptr)
        {
            cases.push_back ({ "synthv1_default", [&] (int block) { return std::make_unique<Lv2Plugin> (world, synthv1, sampleRate, block); } });
            cases.push_back ({ "synthv1_effects", [&] (int block) { return std::make_unique<Lv2Plugin> (world, synthv1, sampleRate, block, synthv1Effects); } });
        }

        const int frames = (int) std::lround (o.seconds * sampleRate);
        std::printf ("# a %d-note chord held %g s at %g Hz; times real time = audio seconds per second of the rendering thread's processor time, median of %d runs\n",
                     Chord::notes, o.seconds, sampleRate, o.runs);
        std::printf ("# kivo: %s (%s), the heavy patch restored through its saved state\n",
                     lilv_node_as_uri (lilv_plugin_get_uri (kivo)), o.kivoBundle.c_str());
        std::printf ("# synthv1: %s\n", synthv1 != nullptr ? synthv1Uri : "not installed; comparison skipped");

        std::vector<std::string> problems;
        for (const int block : o.blocks)
        {
            const auto figures = measure (cases, o, block, frames);
            for (std::size_t i = 0; i < cases.size(); ++i)
            {
                const auto& c = cases[i];
                const auto& f = figures[i];
                const auto prefix = "block" + std::to_string (block) + "_" + c.name;
                std::printf ("%s_xrt %.2f\n", prefix.c_str(), f.median);
                std::printf ("%s_runs", prefix.c_str());
                for (const auto x : f.runs)
                    std::printf (" %.2f", x);
                std::printf ("\n%s_peak_dbfs %.1f\n", prefix.c_str(), decibels (f.first.peak));
                std::printf ("%s_last_second_rms_dbfs %.1f\n", prefix.c_str(), decibels (f.first.lastSecondRms));
                std::printf ("%s_other_threads_ms %.1f\n", prefix.c_str(), std::max (0.0, f.first.otherThreadsSeconds * 1e3));
                if (f.first.peak < silentBelow || f.first.lastSecondRms < silentBelow)
                    problems.push_back (prefix + ": silent");

                if (c.name == "kivo_heavy")
                {
                    std::vector<float> left, right;
                    renderWithEngine (heavyText, sampleRate, block, frames, warmUpBlocks, left, right);
                    float largest = 0.0f;
                    const auto at = firstDifference (f.first, left, right, largest);
                    std::printf ("%s_same_as_engine %s\n", prefix.c_str(), at < 0 ? "yes" : "no");
                    if (at >= 0)
                        problems.push_back (prefix + ": output differs from the engine playing the heavy patch from frame "
                                            + std::to_string (at) + " (largest difference " + std::to_string (largest) + ")");
                }
                std::fflush (stdout);
            }
            // The ratio of the medians, then each turn's own ratio: the runs of one turn share the
            // machine's load of that moment, so their spread shows how much the load moved the ratio.
            for (std::size_t i = 1; i < cases.size(); ++i)
            {
                const auto name = "block" + std::to_string (block) + "_ratio_kivo_heavy_to_" + cases[i].name;
                std::printf ("%s %.2f\n%s_per_turn", name.c_str(), figures[0].median / figures[i].median, name.c_str());
                for (std::size_t run = 0; run < figures[i].runs.size(); ++run)
                    std::printf (" %.2f", figures[0].runs[run] / figures[i].runs[run]);
                std::printf ("\n");
            }
        }

        for (const auto& p : problems)
            std::fprintf (stderr, "kivo_bench_Peers: %s\n", p.c_str());
        return problems.empty() ? 0 : 1;
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "kivo_bench_Peers: %s\n", e.what());
        return 2;
    }
}
