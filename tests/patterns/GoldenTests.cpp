/*
 * Pins generateGroove and generateTechnoMelody to fixed 64-bit FNV-1a fingerprints of a text
 * listing of their hits or notes in order. Any change to their draw order or arithmetic shows up
 * as a changed hash.
 */
#include "patterns/Groove.h"
#include "patterns/TechnoMelody.h"
#include "seed/Rng.h"

#include <gtest/gtest.h>

#include <string>

// Saved projects regenerate melodies and grooves from stored seeds. These fingerprints were taken when
// the draw orders were settled; if one changes, old projects would come back with different material.

namespace kivo
{
namespace
{

// Writes each hit as step,voice,velocity; in sequence, so both the hit order and every field reach
// the hash.
std::uint64_t fingerprint (const DrumPattern& g)
{
    std::string text;
    for (const auto& h : g.hits)
        text += std::to_string (h.step) + "," + std::to_string (h.voice) + "," + std::to_string (h.velocity) + ";";
    return fnv1a64 (text, fnvOffsetBasis);
}

std::uint64_t fingerprint (const Melody& m)
{
    std::string text;
    for (const auto& n : m.notes)
        text += std::to_string (n.start) + "," + std::to_string (n.length) + "," + std::to_string (n.pitch) + ","
              + std::to_string (n.velocity) + ";";
    return fnv1a64 (text, fnvOffsetBasis);
}

TEST (Golden, Grooves)
{
    struct Case { int style; std::uint64_t hits; float swing; };
    const auto key = UserKey::fromString ("golden");
    // For this key and code, styles 0 and 2 expect the same swing value.
    for (const auto [style, hits, swing] : { Case { 0, 0xc67969c24ea48c95ull, 0x1.081664p-1f },
                                             Case { 1, 0x20a84f769e525066ull, 0x1.056444p-1f },
                                             Case { 2, 0xcb3f5cbc95ed2c93ull, 0x1.081664p-1f },
                                             Case { 3, 0x2d5139bc3c809c5aull, 0x1.2c32fap-1f } })
    {
        const auto g = generateGroove (key, "AB23CDE45", style);
        EXPECT_EQ (fingerprint (g), hits) << style;
        // Swing is compared for exact equality, not within a tolerance.
        EXPECT_EQ (g.swing, swing) << style;
    }
}

TEST (Golden, Melodies)
{
    struct Case { int category; int style; std::uint64_t notes; };
    const Case cases[] = {
        { 0, 0, 0x9dcc8dd641494c20ull }, { 0, 1, 0xcce4a67d5c2e161eull }, { 0, 2, 0x862d13eeb9376467ull },
        { 0, 3, 0x053b4e849ca1ec9cull }, { 1, 0, 0x429547758f3767feull }, { 1, 1, 0x4e8ebee87583142eull },
        { 1, 2, 0xabc8be9bdbcb83c5ull }, { 1, 3, 0xc427ca120dea9177ull }, { 2, 0, 0x03e70296bcb758a0ull },
        { 2, 1, 0xd35ac7e1dd169f2bull }, { 2, 2, 0xb162e8db7f69f1b1ull }, { 2, 3, 0xf8849d0245bf3177ull },
        { 3, 0, 0xbd473ce19d1e7d46ull }, { 3, 1, 0x1b3ab0792f8dc279ull }, { 3, 2, 0xe00071e1a2293ce3ull },
        { 3, 3, 0x404ea155844f299cull },
    };
    for (const auto& c : cases)
    {
        // Each of the 16 cases gets its own seed: the base plus category * 4 + style. Category 2,
        // style 3, for example, adds 11.
        const auto seed = 0x1234567ull + (std::uint64_t) (c.category * 4 + c.style);
        EXPECT_EQ (fingerprint (generateTechnoMelody (seed, c.category, c.style, -1, -1, 0.0f)), c.notes)
            << c.category << " " << c.style;
    }
}

} // namespace
} // namespace kivo
