/*
 * Plays drum hits from a fixed pool of slots. triggerDrum claims the first free slot and sets its
 * gains from velocity and the kit's pan. mix adds each playing slot's kit samples to the output
 * and frees the slot when its buffer runs out. moveToRate rescales positions when the kit is
 * rebuilt for another rate.
 */
#include "DrumSlots.h"

#include <cmath>

namespace kivo
{

void DrumSlots::triggerDrum (const SoundMaterial& material, int drum, float velocity)
{
    // The unsigned cast turns a negative drum into a huge value, so one compare rejects both ends.
    if ((unsigned) drum >= (unsigned) numDrumVoices)
        return;

    const float pan = material.kit.pan[(std::size_t) drum];
    for (auto& slot : drumSlots)
    {
        if (slot.drum != DrumSlot::freeSlot)
            continue;

        // Louder hits grow a little faster than linearly; an equal-power pan keeps a centred drum at
        // about 0.7 of that on each side.
        const float g = velocity * std::fmaf (0.4f, velocity, 0.6f);
        slot.drum = drum;
        slot.position = 0;
        // With pan 0 and velocity 1, g is 1 and each side gets sqrt(0.5) × 1.414 × 0.7 ≈ 0.7; pan
        // 1 gives about 0.99 right and 0 left.
        slot.gainLeft = std::sqrt ((1.0f - pan) * 0.5f) * g * 1.414f * 0.7f;
        slot.gainRight = std::sqrt ((1.0f + pan) * 0.5f) * g * 1.414f * 0.7f;
        return;
    }
}

void DrumSlots::mix (const SoundMaterial& material, float* left, float* right, int from, int to)
{
    for (auto& slot : drumSlots)
    {
        if (slot.drum == DrumSlot::freeSlot)
            continue;

        const auto& buffer = material.kit.samples[(std::size_t) slot.drum];
        const std::uint64_t length = buffer.size();
        // A position past the end, as llround in moveToRate may leave, counts as zero remaining,
        // so the slot frees at the first sample.
        const std::uint64_t remaining = slot.position <= length ? length - slot.position : 0;

        for (int i = 0; i < to - from; ++i)
        {
            // A hit that ends mid-block frees its slot at that sample, ready for the next trigger.
            if ((std::uint64_t) i == remaining)
            {
                slot.drum = DrumSlot::freeSlot;
                break;
            }
            const float x = buffer[slot.position++];
            left[from + i] += slot.gainLeft * x;
            right[from + i] += slot.gainRight * x;
        }
    }
}

void DrumSlots::freeAll()
{
    for (auto& slot : drumSlots)
        slot.drum = DrumSlot::freeSlot;
}

void DrumSlots::moveToRate (double ratio)
{
    for (auto& slot : drumSlots)
        if (slot.drum != DrumSlot::freeSlot)
            slot.position = (std::uint64_t) std::llround ((double) slot.position * ratio);
}

} // namespace kivo
