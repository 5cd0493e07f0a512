#pragma once

#include "seed/Rng.h"

#include <bit>
#include <cstdint>
#include <vector>

namespace kivo::test
{

/** Where the golden fingerprints of audio, kits, wave cycles and patches start: FNV-1a's offset basis
    with its last digit missing. Every one of those goldens was taken from this start, so it stays;
    a fingerprint of a file's bytes starts from the true basis (`fnvOffsetBasis`). */
constexpr std::uint64_t goldenStart = 1469598103934665603ull;

/** An FNV-1a fingerprint of what golden tests pin: one value after another, each folded in whole (a
    float by its bits), so that any changed bit changes the fingerprint. */
struct Fingerprint
{
    std::uint64_t hash = goldenStart;

    void add (std::uint64_t value) { hash = (hash ^ value) * fnvPrime; }
    void add (float value) { add ((std::uint64_t) std::bit_cast<std::uint32_t> (value)); }
    /** The first `n` frames of a stereo block, left and right sample by sample. */
    void add (const std::vector<float>& left, const std::vector<float>& right, int n);
    /** A file's bytes, one by one. */
    void add (const std::vector<std::uint8_t>& bytes);
};

} // namespace kivo::test
