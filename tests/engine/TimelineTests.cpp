// A host bounces the same stretch of a project after however many blocks it ran before: what runs
// freely in the synth must stand where the timeline says, or two bounces of one project differ.

#include "engine/PatchRuntime.h"
#include "engine/Synth.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr float rate = 48000.0f;
constexpr int block = 256;

/** Chorus, a wobbling echo, and notes whose randomness comes from the synth's note counter. */
kivo::Patch movingPatch()
{
    kivo::Patch p;
    p.wa.tA = 1;
    p.aS = 1.0f;
    p.aR = 0.2f;
    p.chorusMix = 0.5f;
    p.chorusRate = 0.7f;
    p.chorusDepth = 0.8f;
    p.delayMix = 0.4f;
    p.delayFb = 0.5f;
    p.tapeWow = 1.0f;
    p.unison = 3;
    p.unisonDetune = 20.0f;
    return p;
}

/** Plays blocks of silence first (a host running before the bounce), then, from timeline sample
    `start`, two seconds of a short phrase. */
std::vector<float> bounce (int silentBlocks, bool align, std::int64_t start)
{
    kivo::Synth synth;
    synth.prepare (rate);
    synth.setRuntime (kivo::buildRuntime (movingPatch()));
    std::vector<float> left (block), right (block), out;
    // Notes before the bounce move the per-note randomness on, as a player auditioning would.
    for (int i = 0; i < silentBlocks; ++i)
    {
        if (i == 1)
            synth.noteOn (40, 0.5f);
        if (i == 2)
            synth.allNotesOff();
        synth.process (left.data(), right.data(), block);
    }
    if (align)
    {
        synth.reset();
        synth.alignTimeline (start);
    }
    for (int i = 0; i < 375; ++i)
    {
        if (i % 50 == 0)
            synth.noteOn (48 + i / 50, 0.8f);
        if (i % 50 == 40)
            synth.noteOff (48 + i / 50);
        synth.process (left.data(), right.data(), block);
        out.insert (out.end(), left.begin(), left.end());
        out.insert (out.end(), right.begin(), right.end());
    }
    return out;
}
} // namespace

TEST (Timeline, ABounceIsTheSameHoweverLongTheSynthRanBefore)
{
    // Warm-ups of different lengths: without aligning to the timeline, the free-running modulations
    // and the note counter give another bounce each time.
    EXPECT_NE (bounce (3, false, 0), bounce (700, false, 0));

    const auto fresh = bounce (0, false, 0);
    for (const int warmUp : { 3, 97, 700 })
        EXPECT_EQ (bounce (warmUp, true, 0), fresh) << warmUp << " blocks before";
    // From elsewhere on the timeline the same: the modulations stand where that sample puts them.
    const std::int64_t later = 48000 * 37 + 11;
    EXPECT_EQ (bounce (5, true, later), bounce (400, true, later));
    EXPECT_NE (bounce (5, true, later), fresh);
}

namespace
{

/** The same phrase as a host plays it in blocks of `blockSize` after a first block of `firstBlock`:
    a chord from the start, a note and a release later, each at its own sample, splitting the block
    there as a host's events do. */
std::vector<float> splitBounce (const kivo::Patch& patch, int firstBlock, int blockSize)
{
    struct Event
    {
        int sample;
        int note;
        bool on;
    };
    constexpr Event events[] { { 0, 57, true }, { 0, 60, true }, { 0, 64, true }, { 0, 76, true },
                               { 9000, 76, false }, { 12000, 72, true }, { 20000, 76, true }, { 30000, 57, false } };
    constexpr int length = 48000;

    kivo::Synth synth;
    synth.prepare (rate);
    synth.setRuntime (kivo::buildRuntime (patch));
    std::vector<float> left (length), right (length);
    std::size_t next = 0;
    for (int start = 0, size = firstBlock; start < length; start += size, size = blockSize)
    {
        const int end = std::min (start + size, length);
        int cursor = start;
        for (; next < std::size (events) && events[next].sample < end; ++next)
        {
            synth.process (left.data() + cursor, right.data() + cursor, events[next].sample - cursor);
            cursor = events[next].sample;
            if (events[next].on)
                synth.noteOn (events[next].note, 0.8f);
            else
                synth.noteOff (events[next].note);
        }
        synth.process (left.data() + cursor, right.data() + cursor, end - cursor);
    }
    left.insert (left.end(), right.begin(), right.end());
    return left;
}

} // namespace

// Hosts cut a bounce into blocks as they please: the same project bounced with its blocks falling
// elsewhere on the timeline must be the same, sample for sample.
TEST (Timeline, ABounceIsTheSameWhereverTheHostCutsItsBlocks)
{
    auto everything = movingPatch();
    everything.glide = 0.05f;
    everything.lfoRate = 5.0f;
    everything.numMods = 3;
    everything.mod[0] = { 1, 0, 0.3f };
    everything.mod[1] = { 0, 2, 1.0f };
    everything.mod[2] = { 1, 3, 0.2f };
    everything.fmAmt = 1.0f;
    everything.foldAmt = 0.3f;
    everything.crushAmt = 0.2f;
    everything.preDrive = 0.4f;
    everything.vowelMix = 0.5f;
    everything.combMix = 0.3f;
    everything.noiseLevel = 0.2f;
    everything.pitchEnvAmt = 5.0f;
    everything.revMix = 0.3f;
    everything.driveMix = 0.4f;
    everything.tapeDrive = 0.5f;
    // A voice that plays again after its note ended: the noise filter and the sample-and-hold LFO
    // went on until the end of the host's block, and the next note on the voice began where they
    // stood. Render version 2 starts every note afresh.
    auto reused = movingPatch();
    reused.noiseLevel = 0.08f;
    reused.aD = 0.055f;
    reused.aS = 0.0f;
    reused.lfoShape = 2;
    reused.lfoRate = 7.0f;
    reused.numMods = 1;
    reused.mod[0] = { 1, 2, 0.5f };
    // A key played again while its last note still rings: the voice fades that note for 3 ms and the
    // new one waited for the next call, wherever the host cut it. Render version 2 starts it on the
    // sample after the fade.
    auto stolen = movingPatch();
    stolen.aR = 2.0f;
    stolen.filterEnvAmt = 2.0f;
    stolen.fD = 0.05f;
    stolen.fS = 0.1f;
    struct Case
    {
        const char* name;
        kivo::Patch patch;
    };
    // The first render version depends on the blocks (above); every later one must not.
    for (const int render : { 2, 3 })
        for (auto [name, patch] : { Case { "moving", movingPatch() }, Case { "everything", everything }, Case { "reused", reused },
                                    Case { "stolen", stolen } })
        {
            patch.render = render;
            const auto reference = splitBounce (patch, 256, 1024);
            for (const auto& [first, size] : { std::pair { 272, 1024 }, std::pair { 100, 333 }, std::pair { 1, 64 }, std::pair { 4096, 4096 } })
                EXPECT_EQ (splitBounce (patch, first, size), reference)
                    << name << " in render " << render << ": first block " << first << ", then " << size;
        }
}
