// Where the framework's VST3 tail stops being safe to take apart, byte for byte. The host-level case
// (a damaged chunk through the bundle) is in StateChunkFuzzRegressionTests.cpp.
#include "Vst3StateGuard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace
{

/** `before` bytes of the plug-in's own data, the eight zero bytes, `privateBytes` of private data,
    then a size field saying `sizeField` and, when asked, the word that marks the tail. */
std::vector<std::byte> chunkWithTail (std::size_t before, std::size_t privateBytes, std::uint64_t sizeField, bool word = true)
{
    std::vector<std::byte> chunk (before + 8 + privateBytes, std::byte { 0x41 });
    for (int byte = 0; byte < 8; ++byte)
        chunk.push_back (std::byte (sizeField >> (8 * byte)));
    if (word)
        for (const char c : std::string_view ("JUCEPrivateData"))
            chunk.push_back (std::byte (c));
    return chunk;
}

} // namespace

TEST (Vst3StateGuard, ATailFitsExactlyWhenItsPrivateDataLieInsideTheChunk)
{
    struct Case
    {
        const char* what;
        std::vector<std::byte> chunk;
        bool fits;
    };
    const Case cases[] {
        { "as the wrapper writes it", chunkWithTail (300, 40, 40), true },
        { "no private data", chunkWithTail (300, 0, 0), true },
        { "the size reaching the chunk's first byte", chunkWithTail (300, 40, 340), true },
        { "one byte before the chunk", chunkWithTail (300, 40, 341), false },
        { "nothing but an empty tail", chunkWithTail (0, 0, 0), true },
        { "a flipped high byte", chunkWithTail (300, 40, 40 | (std::uint64_t (1) << 56)), false },
        { "a size that wraps past the end", chunkWithTail (300, 40, 0xffffff00ull), false },
        { "all ones", chunkWithTail (300, 40, ~std::uint64_t (0)), false },
        { "no word: the wrapper passes the chunk whole", chunkWithTail (300, 40, ~std::uint64_t (0), false), true },
        { "empty", {}, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kivo::frameworkTailFits (c.chunk), c.fits) << c.what;

    // Only the size field and the word: the wrapper would step back over eight zero bytes that are not there.
    auto bare = chunkWithTail (0, 0, 0);
    bare.erase (bare.begin(), bare.begin() + 8);
    EXPECT_FALSE (kivo::frameworkTailFits (bare));
}
