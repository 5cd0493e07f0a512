/*
 * Counts down blocks and samples from prepare; blockDone reports the wait over only once both
 * reach zero, or after noteStarted.
 */
#include "FirstSoundWait.h"

#include <cmath>

namespace kivo
{

void FirstSoundWait::prepare (double sampleRate) noexcept
{
    // At 44100 Hz that is ceil(11025) = 11025 samples.
    samplesLeft = static_cast<std::int64_t> (std::ceil (sampleRate * quietSeconds));
    blocksLeft = quietBlocks;
    over = false;
}

bool FirstSoundWait::blockDone (int numSamples) noexcept
{
    if (blocksLeft > 0)
        --blocksLeft;
    if (samplesLeft > 0)
        samplesLeft -= numSamples;
    if (blocksLeft <= 0 && samplesLeft <= 0)
        over = true;
    return over;
}

} // namespace kivo
