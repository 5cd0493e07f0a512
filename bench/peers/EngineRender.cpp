/*
 * Renders the chord through the engine directly, in the order renderChord drives a plug-in:
 * untimed warm-up blocks, every note-on before the first kept block, then blocks of blockLength
 * until frames are filled.
 */
#include "EngineRender.h"

#include "Render.h"

#include "engine/Synth.h"

#include <xmmintrin.h>

#include <algorithm>

namespace kivo::peers
{

namespace
{
/** Flush-to-zero and denormals-are-zero for the scope, restored after. */
class FlushDenormals
{
public:
    // Sets both flush bits over whatever mode was in force, and the destructor puts that mode
    // back; copying is deleted so the saved mode is restored just once.
    FlushDenormals() : saved (_mm_getcsr()) { _mm_setcsr (saved | flushBits); }
    ~FlushDenormals() { _mm_setcsr (saved); }
    FlushDenormals (const FlushDenormals&) = delete;
    FlushDenormals& operator= (const FlushDenormals&) = delete;

private:
    static constexpr unsigned flushBits = 0x8040;   // FTZ (bit 15) and DAZ (bit 6)
    unsigned saved;
};
} // namespace

void renderWithEngine (const std::string& patchText, double sampleRate, int blockLength, int frames, int warmUpBlocks,
                       std::vector<float>& left, std::vector<float>& right)
{
    Synth synth;
    synth.prepare ((float) sampleRate);
    synth.setRuntime (buildRuntime (Patch::deserialize (patchText)));

    left.assign ((std::size_t) frames, 0.0f);
    right.assign ((std::size_t) frames, 0.0f);
    std::vector<float> scratchLeft ((std::size_t) blockLength), scratchRight ((std::size_t) blockLength);

    constexpr float velocityScale = 1.0f / 127.0f;
    const FlushDenormals flush;
    for (int b = 0; b < warmUpBlocks; ++b)
        synth.process (scratchLeft.data(), scratchRight.data(), blockLength);
    for (const auto& e : Chord::noteOns())
        synth.noteOn (e.bytes[1], (float) e.bytes[2] * velocityScale);
    // The last block may be short: 1000 frames at a block length of 256 give blocks of 256, 256,
    // 256 and 232.
    for (int done = 0; done < frames; done += blockLength)
        synth.process (left.data() + done, right.data() + done, std::min (blockLength, frames - done));
}

} // namespace kivo::peers
