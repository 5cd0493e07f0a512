#pragma once

#include "sound/SoundMaterial.h"

#include <array>
#include <cstdint>

namespace kivo
{

/** One playing drum hit. */
struct DrumSlot
{
    static constexpr int freeSlot = -1;

    int drum = freeSlot;
    std::uint64_t position = 0;
    float gainLeft = 0.0f;
    float gainRight = 0.0f;
};

/** The fixed pool of drum hits Drums mode plays. Audio thread only: nothing here allocates or locks. */
class DrumSlots
{
public:
    static constexpr int numSlots = 48;

    /** Starts a hit of `drum` (0 … 8) with velocity 0 … 1; dropped when every slot plays. */
    void triggerDrum (const SoundMaterial& material, int drum, float velocity);

    /** Adds every playing hit to the output samples [from, to), freeing the hits that end. */
    void mix (const SoundMaterial& material, float* left, float* right, int from, int to);

    void freeAll();

    /** The same kit made for another rate has taken over: every playing hit goes on at the same
        moment of its drum, `ratio` (new rate / old rate) times as many samples in. */
    void moveToRate (double ratio);

    const std::array<DrumSlot, numSlots>& slots() const { return drumSlots; }

private:
    std::array<DrumSlot, numSlots> drumSlots {};
};

} // namespace kivo
