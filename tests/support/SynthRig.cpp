/*
 * Helpers that prepare a synth for a patch and render it into a stereo buffer, in blocks the way a
 * host asks.
 */
#include "support/SynthRig.h"

#include <algorithm>

namespace kivo::test
{

void Stereo::append (const Stereo& more)
{
    left.insert (left.end(), more.left.begin(), more.left.end());
    right.insert (right.end(), more.right.begin(), more.right.end());
}

Stereo render (Synth& synth, int n, int block)
{
    Stereo out { std::vector<float> ((std::size_t) n), std::vector<float> ((std::size_t) n) };
    // The last call takes only what is left: with n = 1000 and block = 256, the calls render 256,
    // 256, 256 and 232 frames.
    for (int start = 0; start < n; start += block)
        synth.process (out.left.data() + start, out.right.data() + start, std::min (block, n - start));
    return out;
}

std::unique_ptr<Synth> synthPlaying (const Patch& patch, float sampleRate)
{
    auto synth = std::make_unique<Synth>();
    synth->prepare (sampleRate);
    synth->setRuntime (buildRuntime (patch));
    return synth;
}

} // namespace kivo::test
