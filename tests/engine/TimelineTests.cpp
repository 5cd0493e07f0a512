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
