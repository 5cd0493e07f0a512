#pragma once

#include "engine/Synth.h"

#include <memory>
#include <vector>

namespace kivo::test
{

/** Two channels of rendered audio, as long as was asked for. */
struct Stereo
{
    std::vector<float> left, right;

    void append (const Stereo& more);
};

/** `n` frames of the synth, in calls of `block` frames (the last one shorter), as a host asks for them. */
Stereo render (Synth& synth, int n, int block);

/** A synth prepared at `sampleRate` and playing `patch`, on the heap as a host keeps it. */
std::unique_ptr<Synth> synthPlaying (const Patch& patch, float sampleRate);

} // namespace kivo::test
