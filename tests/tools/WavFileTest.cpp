#include "kivo/render/WavFile.h"

#include "support/Fingerprint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace kivo::tool::test
{
namespace
{

std::uint64_t fnv1a (const std::vector<std::uint8_t>& bytes)
{
    kivo::test::Fingerprint file { fnvOffsetBasis };
    file.add (bytes);
    return file.hash;
}

std::uint32_t le32 (const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return (std::uint32_t) bytes[at] | (std::uint32_t) bytes[at + 1] << 8 | (std::uint32_t) bytes[at + 2] << 16
           | (std::uint32_t) bytes[at + 3] << 24;
}

// Every preview, kit sample and render goes through this one encoder: its bytes are pinned (a file the
// tool wrote yesterday and today must be the same file), and its size fields must describe the whole file
// at any length, including lengths beyond what the writer's own buffering holds at once.
TEST (WavFile, BytesArePinnedAndTheHeaderDescribesTheWholeFile)
{
    struct Case { std::size_t frames; int channels; double rate; std::uint64_t fingerprint; std::size_t size; };
    const Case cases[] = {
        { 5, 2, 48000.0, 7959529758610319766ull, 134 },
        { 1000, 1, 44100.0, 16161835358602721886ull, 3104 },
        { 300007, 2, 96000.0, 15575488824736150700ull, 1800146 },
    };
    for (const auto& c : cases)
    {
        std::vector<std::vector<float>> channels ((std::size_t) c.channels, std::vector<float> (c.frames));
        for (std::size_t ch = 0; ch < channels.size(); ++ch)
            for (std::size_t i = 0; i < c.frames; ++i)
                channels[ch][i] = 0.9f * std::sin (0.01f * (float) (i * (ch + 1)));
        std::vector<const std::vector<float>*> pointers;
        for (const auto& channel : channels)
            pointers.push_back (&channel);

        const auto bytes = wavFile (pointers, c.rate);
        SCOPED_TRACE (c.frames);
        EXPECT_EQ (fnv1a (bytes), c.fingerprint);
        EXPECT_EQ (bytes.size(), c.size);
        ASSERT_GE (bytes.size(), 12u);
        EXPECT_EQ (le32 (bytes, 4), bytes.size() - 8); // RIFF size
        const std::size_t dataBytes = c.frames * (std::size_t) c.channels * (std::size_t) (wavBitDepth / 8);
        EXPECT_EQ (le32 (bytes, bytes.size() - dataBytes - 4), dataBytes); // the data chunk's size, just before it
    }
}

} // namespace
} // namespace kivo::tool::test
