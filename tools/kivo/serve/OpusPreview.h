#pragma once

#include <cstdint>
#include <vector>

namespace kivo::tool
{

/** What a preview streams to the page at: about a twentieth of the 24-bit WAV, which stays the
    exported product. */
constexpr int previewOpusBitrate = 128000;

/** The channels as an Ogg Opus file (libopusenc), at `sampleRate`; empty when the encoder refuses. */
std::vector<std::uint8_t> opusFile (const std::vector<float>& left, const std::vector<float>& right, double sampleRate);

} // namespace kivo::tool
