// The audio side of an instance: what the host's timeline tells reaches the sound, sounds arrive
// through the hand-over without the audio thread ever freeing one, and an offline render starts from
// the same place whatever played before it.

#include "instance/InstancePlayer.h"
#include "instance/LiveRuntimes.h"

#include "engine/PatchRuntime.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace kivo
{
namespace
{

constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr std::uint8_t noteOn = 0x90, noteOff = 0x80;

/** A short pluck through the delay: its echoes are the only sound once the note has died away. */
Patch echoPatch (const char* code)
{
    Patch p;
    p.code = code;
    p.aA = 0.001f;
    p.aD = 0.04f;
    p.aS = 0.0f;
    p.aR = 0.02f;
    p.delayMix = 0.5f;
    p.delayFb = 0.3f;
    p.delayDiv = 0;     // half a beat
    return p;
}

/** A sustained sound with chorus and delay: what runs freely in them shows in every sample. */
Patch heldPatch (const char* code)
{
    Patch p;
    p.code = code;
    p.aS = 1.0f;
    p.cutoff = 3000.0f;
    p.chorusMix = 0.4f;
    p.delayMix = 0.3f;
    return p;
}

struct Take
{
    std::vector<float> left, right;
    /** The blocks that ended with replaced sounds to release. */
    int releaseCalls = 0;
    /** The same audio. */
    bool operator== (const Take& other) const { return left == other.left && right == other.right; }
};

/** Plays `notes` (pitch, start, end in samples) for `length` samples from `start` on the timeline. */
Take play (InstancePlayer& player, std::int64_t start, int length, std::optional<double> bpm, bool offline,
           const std::vector<std::array<int, 3>>& notes)
{
    Take take { std::vector<float> ((std::size_t) length), std::vector<float> ((std::size_t) length) };
    for (int at = 0; at < length; at += block)
    {
        const int n = std::min (block, length - at);
        float* left = take.left.data() + at;
        float* right = take.right.data() + at;
        player.beginBlock ({ true, start + at, bpm }, n, offline);
        int cursor = 0;
        for (int i = 0; i < n; ++i)
            for (const auto& [pitch, from, to] : notes)
                if (at + i == from || at + i == to)
                {
                    const std::uint8_t message[] { at + i == from ? noteOn : noteOff, (std::uint8_t) pitch, 100 };
                    player.render (Mode::synth, left, right, cursor, i);
                    cursor = i;
                    player.dispatch (Mode::synth, message, 3);
                }
        player.render (Mode::synth, left, right, cursor, n);
        take.releaseCalls += player.endBlock() ? 1 : 0;
    }
    return take;
}

double energy (const Take& take, double fromSeconds, double toSeconds)
{
    double sum = 0.0;
    for (auto i = (std::size_t) (fromSeconds * rate); i < (std::size_t) (toSeconds * rate); ++i)
        sum += (double) take.left[i] * take.left[i] + (double) take.right[i] * take.right[i];
    return sum;
}

TEST (InstancePlayer, TheHostTempoSetsWhenTheEchoesCome)
{
    const auto runtime = buildRuntime (echoPatch ("ECHOES001"));
    const auto pluckAt = [&] (double bpm)
    {
        HandOver handOver;
        InstancePlayer player (handOver);
        player.prepare (rate, runtime, nullptr);
        return play (player, 0, (int) rate, bpm, false, { { 60, 0, 2400 } });
    };
    const auto fast = pluckAt (120.0), slow = pluckAt (60.0);
    // Half a beat: 0.25 s at 120 bpm, 0.5 s at 60.
    EXPECT_GT (energy (fast, 0.24, 0.45), 100.0 * energy (slow, 0.24, 0.45)) << "the echo comes at 0.25 s at 120 bpm";
    EXPECT_GT (energy (slow, 0.49, 0.70), 100.0 * energy (slow, 0.24, 0.45)) << "and at 0.5 s at 60 bpm";
}

TEST (InstancePlayer, WithEverySlotFadingANewSoundWaitsAndNoSoundIsFreedByTheAudio)
{
    std::vector<std::shared_ptr<const PatchRuntime>> runtimes;
    for (const char* code : { "SLOT00000", "SLOT00001", "SLOT00002", "SLOT00003", "SLOT00004", "SLOT00005" })
        runtimes.push_back (counted (buildRuntime (heldPatch (code))));
    const int liveBefore = liveSoundRuntimes();

    HandOver handOver;
    InstancePlayer player (handOver);
    player.prepare (rate, runtimes[0], nullptr);
    std::int64_t now = 0;
    // Each sound gets a key struck while it plays, held down: its voice sounds at full level when the
    // next sound arrives, and fades out over the whole hand-over.
    const auto playFor = [&] (int samples, int strike)
    {
        const auto take = play (player, now, samples, 120.0, false, strike > 0 ? std::vector<std::array<int, 3>> { { strike, 0, 1 << 30 } }
                                                                                : std::vector<std::array<int, 3>> {});
        now += samples;
        return take.releaseCalls;
    };
    playFor (64, 60);

    // Four hand-overs inside one fade: each parks the sound it replaces in a slot of its own.
    for (std::size_t i = 1; i <= 4; ++i)
    {
        handOver.post (runtimes[i], nullptr);
        playFor (16, 60 + (int) i);
        EXPECT_EQ (player.synthesiser().getRuntime(), runtimes[i]);
    }
    handOver.post (runtimes[5], nullptr);
    playFor (16, 0);
    EXPECT_EQ (player.synthesiser().getRuntime(), runtimes[4]) << "every slot fading: the fifth waits";

    // The instance's other threads sleep until a block says a fade has ended: one call at least, or
    // faded sounds would wait for ever.
    EXPECT_GT (playFor (4096, 0), 0) << "the faded sounds were never offered for release";
    EXPECT_EQ (player.synthesiser().getRuntime(), runtimes[4]) << "faded slots are emptied off the audio thread only";
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_GT (runtimes[i].use_count(), 1) << "slot " << i << " still holds its sound for the other thread to free";

    handOver.releaseFaded();
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ (runtimes[i].use_count(), 1) << "slot " << i << " freed by the thread that released it";
    playFor (16, 0);
    EXPECT_EQ (player.synthesiser().getRuntime(), runtimes[5]) << "a free slot lets the waiting sound in";
    EXPECT_GT (playFor (4096, 0), 0) << "the last sound replaced fades out";
    handOver.releaseFaded();
    EXPECT_EQ (playFor (4096, 0), 0) << "nothing fading: the blocks call no one";
    EXPECT_EQ (liveSoundRuntimes(), liveBefore) << "nothing was built or lost on the way";
}

TEST (InstancePlayer, AnOfflineRenderIsTheSameWhateverPlayedBefore)
{
    const auto runtime = buildRuntime (heldPatch ("BOUNCE001"));
    const std::vector<std::array<int, 3>> phrase { { 48, 100, 30000 }, { 55, 100, 30000 }, { 67, 12000, 40000 } };
    const auto bounce = [&] (int warmUpSamples)
    {
        HandOver handOver;
        InstancePlayer player (handOver);
        player.prepare (rate, runtime, nullptr);
        if (warmUpSamples > 0)
            play (player, 96000, warmUpSamples, 120.0, false, { { 60, 0, warmUpSamples / 2 }, { 64, 10, warmUpSamples } });
        return play (player, 0, 48000, 120.0, true, phrase);
    };
    const auto fresh = bounce (0);
    for (const int warmUp : { 256, 7777, 48000 })
        EXPECT_TRUE (bounce (warmUp) == fresh) << "after " << warmUp << " samples of other playing";
}

} // namespace
} // namespace kivo
