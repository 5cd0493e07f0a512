// Saved projects rebuild their drum kits from a stored seed, brightness, style and kit version, and the
// kit is rendered afresh each time: any change to a bit of a drum voice's arithmetic (its filters,
// clipper, smoothing or decays) would change the kit a project plays back. These fingerprints were taken
// from the kits as they are; update them only on purpose.

#include "patterns/DrumKit.h"

#include "support/Fingerprint.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kivo
{
namespace
{

std::uint64_t fingerprint (const DrumKit& kit)
{
    test::Fingerprint f;
    for (std::size_t v = 0; v < (std::size_t) numDrumVoices; ++v)
    {
        f.add (kit.samples[v].size());
        for (const float x : kit.samples[v])
            f.add (x);
        f.add (kit.pan[v]);
        f.add (kit.gain[v]);
    }
    return f.hash;
}

TEST (KitGolden, KitsOfEveryVersionKeepTheirFingerprints)
{
    struct Case
    {
        int version;
        std::uint64_t seed;
        float bright;
        float sampleRate;
        int style;
        bool allowMetal;
        std::uint64_t expected;
    };
    constexpr Case cases[] {
        // Versions 1 and 2: styles, with and without the metal voice, dark and bright, at the rates hosts
        // use and at low ones; seeds 7 and 9 at version 2 are ones where the metal voice replaces the rim.
        { 2, 1, 0.0f, 48000.0f, 0, true, 0xf0861f49487f9e85ull },
        { 2, 2, 0.7f, 44100.0f, 1, true, 0x44bf9a0fdfbce66cull },
        { 2, 7, -0.6f, 48000.0f, 2, true, 0xf499d72dadaf7742ull },
        { 2, 9, 0.2f, 22050.0f, 3, true, 0x670e60c4480dbfefull },
        { 2, 4, 0.3f, 96000.0f, 3, false, 0x9d9606c08a1970a7ull },
        { 1, 5, -1.0f, 16000.0f, 0, true, 0xf84fa30b7a400f7full },
        { 1, 6, 1.0f, 44100.0f, 2, false, 0x939a2e0d40946495ull },
        // Version 3, made at the host's rate: rung out, clickless edges, the ride cymbal, the darker
        // hats, every style, with and without the metal hit (seeds 7 and 9 take it), at the rates hosts
        // use and a low one.
        { 3, 1, 0.0f, 48000.0f, 0, true, 0x31bbec6bd96f996cull },
        { 3, 2, 0.7f, 44100.0f, 1, true, 0x4b03e02bd748be69ull },
        { 3, 7, -0.6f, 48000.0f, 2, true, 0xd8619060692c2378ull },
        { 3, 9, 0.2f, 96000.0f, 3, true, 0x95e2daf0be18fc7cull },
        { 3, 4, 0.3f, 22050.0f, 3, false, 0x0e44ce16edd61070ull },
        // Version 4, the kits of new sounds: version 3 made at the reference rate and converted to the
        // host's, as projects rebuild it there.
        { 4, 2, 0.7f, 44100.0f, 1, true, 0x78586cbe47863577ull },
        { 4, 9, 0.2f, 96000.0f, 3, true, 0xdecefedd9675d9d3ull },
        { 4, 4, 0.3f, 22050.0f, 3, false, 0xf6836402912d9f48ull },
        { 4, 7, -0.6f, 88200.0f, 2, true, 0xbb5e12b9f7f79abfull },
    };
    for (const auto& c : cases)
    {
        const auto hash = fingerprint (generateKitSeeded (c.seed, c.bright, c.sampleRate, c.style, c.allowMetal, c.version));
        EXPECT_EQ (hash, c.expected) << "version " << c.version << ", seed " << c.seed << ": 0x" << std::hex << hash;
    }
}

// At the reference rate version 4 is version 3 itself, bit for bit: a saved sound's drums did not
// change where most projects run.
TEST (KitGolden, KitsMadeAtTheReferenceRateAreTheVersionBefore)
{
    for (const std::uint64_t seed : { 1, 7, 9 })
        EXPECT_EQ (generateKitSeeded (seed, 0.2f, kitReferenceRate, (int) seed % 4, true, referenceRateKitVersion),
                   generateKitSeeded (seed, 0.2f, kitReferenceRate, (int) seed % 4, true, 3))
            << "seed " << seed;
}

} // namespace
} // namespace kivo
