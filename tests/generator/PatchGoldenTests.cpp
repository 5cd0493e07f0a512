// A sound code regenerates its patch from the same draws, so every field of a raw patch and the
// number of draws it takes are part of the sounds users have saved. These fingerprints cover whole
// patches of every category, style and variant, with and without characters; they were taken from
// the generator as it is and change only on purpose.

#include "generator/SoundGenerator.h"

#include "support/Fingerprint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kivo
{
namespace
{

TEST (PatchGolden, RawPatchesOfEveryCategoryKeepTheirFingerprints)
{
    const SoundGenerator generator (UserKey::fromString ("golden"));
    struct Case
    {
        int category;
        std::uint64_t expected;
    };
    constexpr Case cases[] { { stab, 0x1288bed1b54eeee8ull }, { bass, 0x1c60f67a5b8c7307ull },
                             { sequence, 0xd727721d30b8c6b0ull }, { atmos, 0xf60962ebc9d91c5full } };
    for (const auto& c : cases)
    {
        test::Fingerprint patches;
        for (int style = 0; style < 4; ++style)
            for (std::uint64_t stream = 0; stream < 40; ++stream)
                for (const unsigned characterMask : { 0u, 0x5u, 0xffu })
                {
                    Rng rng (combine (stream, (std::uint64_t) (c.category * 4 + style)));
                    for (const char ch : generator.randomPatch (rng, c.category, style, characterMask).serialize())
                        patches.add ((std::uint64_t) (unsigned char) ch);
                    // What the stream gives next shows how many draws the patch took.
                    patches.add (rng.next());
                }
        EXPECT_EQ (patches.hash, c.expected) << "category " << c.category << ": 0x" << std::hex << patches.hash;
    }
}

} // namespace
} // namespace kivo
