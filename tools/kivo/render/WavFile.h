#pragma once

#include <cstdint>
#include <vector>

namespace kivo::tool
{

/** Every WAV file the tool writes is 24-bit PCM: headroom for quiet tails without a float format that
    some samplers refuse. */
constexpr int wavBitDepth = 24;

/** A complete WAV file of the channels (all the same length) at the rate, made by JUCE's writer. */
std::vector<std::uint8_t> wavFile (const std::vector<const std::vector<float>*>& channels, double sampleRate);

} // namespace kivo::tool
