#pragma once

#include <cstdint>

namespace kivo
{

/** When the audio may ask for an instance's first sound.

    A host reopening a project may run a block before it hands over the saved state: Ardour's LV2 host
    runs one to measure latency, then restores. A sound made in between spends a code the project never
    plays. So a fresh instance first plays a moment of quiet, a few blocks and a quarter of a second of
    them, and only then asks; a note ends the wait at once, since someone is waiting to hear it. Both
    counts are of audio the host actually asked for, however long it took in wall-clock time.

    Audio thread only (and `prepare` while the audio is stopped). */
class FirstSoundWait
{
public:
    static constexpr double quietSeconds = 0.25;
    static constexpr int quietBlocks = 2;

    /** The wait starts over: the host may prepare again before it restores. */
    void prepare (double sampleRate) noexcept;

    /** A note started in this block. */
    void noteStarted() noexcept { over = true; }

    /** Counts a block of `numSamples`; true once the first sound is due. */
    bool blockDone (int numSamples) noexcept;

private:
    std::int64_t samplesLeft = 0;
    int blocksLeft = quietBlocks;
    bool over = false;
};

} // namespace kivo
