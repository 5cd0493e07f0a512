#pragma once

#include <string>
#include <vector>

namespace kivo::peers
{

/** The chord rendered by the engine itself from a patch text, the way the plug-in drives it: the
    same warm-up blocks, note-ons and block lengths, denormals flushed as the plug-in's audio
    callback flushes them. What the plug-in plays must equal this bit for bit, or it is not playing
    that patch. */
void renderWithEngine (const std::string& patchText, double sampleRate, int blockLength, int frames, int warmUpBlocks,
                       std::vector<float>& left, std::vector<float>& right);

} // namespace kivo::peers
