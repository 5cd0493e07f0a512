#pragma once

#include "seed/Rng.h"

#include <cstdint>

namespace kivo
{

/** Cheap white noise for drum synthesis (xorshift64), seeded from one draw of the voice's stream. */
class NoiseSource
{
public:
    /** Takes exactly one draw; the lowest bit is forced on because xorshift has no way out of state 0. */
    explicit NoiseSource (Rng& rng) : state (rng.next() | 1u) {}

    /** A value in [-1, 1) with 24 random bits. */
    float next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (float) (state >> 40) * 0x1.0p-23f - 1.0f;
    }

private:
    std::uint64_t state;
};

} // namespace kivo
