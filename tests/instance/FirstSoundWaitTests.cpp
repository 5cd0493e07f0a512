// When a fresh instance asks for its first sound: not for the one block a host may run before it
// restores a project, but after a moment of playing, or at once when a note comes.

#include "instance/FirstSoundWait.h"

#include <gtest/gtest.h>

namespace
{
/** How many blocks of `blockSize` pass before the first sound is due, a note arriving in block
    `noteBlock` (-1: none); -1 when it is not due within `limit` blocks. */
int blocksUntilDue (double rate, int blockSize, int noteBlock, int limit = 10000)
{
    kivo::FirstSoundWait wait;
    wait.prepare (rate);
    for (int block = 0; block < limit; ++block)
    {
        if (block == noteBlock)
            wait.noteStarted();
        if (wait.blockDone (blockSize))
            return block + 1;
    }
    return -1;
}
} // namespace

TEST (FirstSoundWait, WaitsAQuietQuarterSecondOfAtLeastTwoBlocksOrUntilANote)
{
    struct Case
    {
        const char* what;
        double rate;
        int blockSize;
        int noteBlock;
        int dueAfter;
    };
    constexpr Case cases[] {
        { "small blocks wait a quarter of a second", 48000.0, 64, -1, 188 },
        { "the rate sets the quarter second", 96000.0, 512, -1, 47 },
        { "blocks longer than the wait still wait for a second one", 44100.0, 16384, -1, 2 },
        { "a note in the first block", 48000.0, 512, 0, 1 },
        { "a note after some quiet", 48000.0, 256, 5, 6 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (blocksUntilDue (c.rate, c.blockSize, c.noteBlock), c.dueAfter) << c.what;
}

TEST (FirstSoundWait, PreparingAgainStartsTheWaitOver)
{
    kivo::FirstSoundWait wait;
    wait.prepare (48000.0);
    wait.noteStarted();
    ASSERT_TRUE (wait.blockDone (512));
    wait.prepare (48000.0);
    EXPECT_FALSE (wait.blockDone (512));
}
