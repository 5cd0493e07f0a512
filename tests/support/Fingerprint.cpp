/*
 * Folds stereo audio and byte buffers into the fingerprint, using the add overloads for single
 * values.
 */
#include "support/Fingerprint.h"

namespace kivo::test
{

void Fingerprint::add (const std::vector<float>& left, const std::vector<float>& right, int n)
{
    // Reads n frames from each channel without checking sizes, so both channels must hold at least
    // n samples.
    for (int i = 0; i < n; ++i)
    {
        add (left[(std::size_t) i]);
        add (right[(std::size_t) i]);
    }
}

void Fingerprint::add (const std::vector<std::uint8_t>& bytes)
{
    // Each byte is widened to 64 bits, so it is folded in by the integer overload and not the
    // float one.
    for (const auto byte : bytes)
        add ((std::uint64_t) byte);
}

} // namespace kivo::test
