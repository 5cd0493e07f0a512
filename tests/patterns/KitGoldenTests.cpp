// Saved projects rebuild their drum kits from a stored seed, brightness, style and kit version, and the
// kit is rendered afresh each time: any change to a bit of a drum voice's arithmetic (its filters,
// clipper, smoothing or decays) would change the kit a project plays back. These fingerprints were taken
// from the kits as they are; update them only on purpose.

#include "patterns/DrumKit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace kivo
{
namespace
{

std::uint64_t fingerprint (const DrumKit& kit)
{
    std::uint64_t hash = 1469598103934665603ull;
    const auto add = [&hash] (float x) { hash = (hash ^ std::bit_cast<std::uint32_t> (x)) * 1099511628211ull; };
    for (std::size_t v = 0; v < (std::size_t) numDrumVoices; ++v)
    {
        hash = (hash ^ kit.samples[v].size()) * 1099511628211ull;
        for (const float x : kit.samples[v])
            add (x);
        add (kit.pan[v]);
        add (kit.gain[v]);
    }
    return hash;
}

TEST (KitGolden, KitsOfEveryVersionKeepTheirFingerprints)
{
    struct Case
    {
        std::uint64_t seed;
        float bright;
        float sampleRate;
        int style;
        bool allowMetal;
        int version;
        std::uint64_t expected;
    };
    // Styles, both versions, with and without the metal voice, dark and bright, at the rates hosts use
    // and at a low one; seeds 7 and 9 at version 2 are ones
    // where the metal voice replaces the rim.
    constexpr Case cases[] {
        { 1, 0.0f, 48000.0f, 0, true, 2, 0xf0861f49487f9e85ull },
        { 2, 0.7f, 44100.0f, 1, true, 2, 0x44bf9a0fdfbce66cull },
        { 7, -0.6f, 48000.0f, 2, true, 2, 0xf499d72dadaf7742ull },
        { 9, 0.2f, 22050.0f, 3, true, 2, 0x670e60c4480dbfefull },
        { 4, 0.3f, 96000.0f, 3, false, 2, 0x9d9606c08a1970a7ull },
        { 5, -1.0f, 16000.0f, 0, true, 1, 0xf84fa30b7a400f7full },
        { 6, 1.0f, 44100.0f, 2, false, 1, 0x939a2e0d40946495ull },
    };
    for (const auto& c : cases)
    {
        const auto hash = fingerprint (generateKitSeeded (c.seed, c.bright, c.sampleRate, c.style, c.allowMetal, c.version));
        EXPECT_EQ (hash, c.expected) << "seed " << c.seed << ": 0x" << std::hex << hash;
    }
}

} // namespace
} // namespace kivo

namespace kivo
{
namespace
{

// Version 3, the kits of new sounds from here on: rung out, clickless edges, the ride cymbal, the
// darker hats, every style, with and without the metal hit (seeds 7 and 9 take it), at the rates
// hosts use and a low one. Taken when the version was settled; saved projects rebuild these.
TEST (KitGolden, RingingKitsKeepTheirFingerprints)
{
    struct Case
    {
        std::uint64_t seed;
        float bright;
        float sampleRate;
        int style;
        bool allowMetal;
        std::uint64_t expected;
    };
    constexpr Case cases[] {
        { 1, 0.0f, 48000.0f, 0, true, 0x31bbec6bd96f996cull },
        { 2, 0.7f, 44100.0f, 1, true, 0x4b03e02bd748be69ull },
        { 7, -0.6f, 48000.0f, 2, true, 0xd8619060692c2378ull },
        { 9, 0.2f, 96000.0f, 3, true, 0x95e2daf0be18fc7cull },
        { 4, 0.3f, 22050.0f, 3, false, 0x0e44ce16edd61070ull },
    };
    for (const auto& c : cases)
    {
        const auto hash = fingerprint (generateKitSeeded (c.seed, c.bright, c.sampleRate, c.style, c.allowMetal, 3));
        EXPECT_EQ (hash, c.expected) << "seed " << c.seed << ": 0x" << std::hex << hash;
    }
}

} // namespace
} // namespace kivo

namespace kivo
{
namespace
{

// Version 4 makes every kit at the reference rate and converts it: at that rate it is version 3 itself,
// bit for bit (so a saved sound's drums did not change where most projects run), and at the others
// the converted kit is pinned here, as projects rebuild it at their host's rate.
TEST (KitGolden, KitsMadeAtTheReferenceRateKeepTheirFingerprints)
{
    for (const std::uint64_t seed : { 1, 7, 9 })
        EXPECT_EQ (generateKitSeeded (seed, 0.2f, kitReferenceRate, (int) seed % 4, true, referenceRateKitVersion),
                   generateKitSeeded (seed, 0.2f, kitReferenceRate, (int) seed % 4, true, 3))
            << "seed " << seed;

    struct Case
    {
        std::uint64_t seed;
        float bright;
        float sampleRate;
        int style;
        bool allowMetal;
        std::uint64_t expected;
    };
    constexpr Case cases[] {
        { 2, 0.7f, 44100.0f, 1, true, 0x78586cbe47863577ull },
        { 9, 0.2f, 96000.0f, 3, true, 0xdecefedd9675d9d3ull },
        { 4, 0.3f, 22050.0f, 3, false, 0xf6836402912d9f48ull },
        { 7, -0.6f, 88200.0f, 2, true, 0xbb5e12b9f7f79abfull },
    };
    for (const auto& c : cases)
    {
        const auto hash = fingerprint (generateKitSeeded (c.seed, c.bright, c.sampleRate, c.style, c.allowMetal,
                                                            referenceRateKitVersion));
        EXPECT_EQ (hash, c.expected) << "seed " << c.seed << ": 0x" << std::hex << hash;
    }
}

} // namespace
} // namespace kivo
