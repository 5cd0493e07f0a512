/*
 * Tests the drum kit generator: the voice name and General MIDI note tables, and generateKitSeeded
 * as a pure function of seed, brightness, rate, style, metal flag and kit version. The tests pin
 * each voice's peak exactly, along with the kick's length and zero ending, the pan ranges, and
 * which voices differ between kit versions 1 and 2. Pans are compared bit for bit because they are
 * drawn last on the main stream. generateKit is checked against generateKitSeeded fed from kitSeed
 * and the user's DNA brightness.
 */
#include "patterns/DrumKit.h"
#include "seed/UserDna.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kivo
{
namespace
{

// A low rate keeps the kit tests quick; nothing below depends on the rate except lengths.
constexpr float testRate = 16000.0f;
// Expected peak of each voice in voice order. These are compared with exact float equality, so
// each voice must be scaled until its largest magnitude lands on the target bit for bit. Index 0
// is the kick at 0.95 and index 8, the rim, is 0.3, the same peak the metal hit must reach.
constexpr std::array<float, numDrumVoices> targets { 0.95f, 0.45f, 0.22f, 0.25f, 0.22f, 0.45f, 0.5f, 0.6f, 0.3f };

// Largest absolute sample, or 0 for an empty buffer.
float peakOf (const std::vector<float>& x)
{
    float p = 0.0f;
    for (const float v : x)
        p = std::max (p, std::abs (v));
    return p;
}

TEST (DrumKit, VoiceTables)
{
    EXPECT_STREQ (drumName (0), "Kick");
    EXPECT_STREQ (drumName (2), "Ride");
    EXPECT_STREQ (drumName (8), "Rim");
    EXPECT_STREQ (drumName (9), "?");
    EXPECT_STREQ (drumName (-1), "?");

    struct Case { int note; int voice; };
    // Notes with no voice give -1: 34 below the mapped notes, 49 among them, 83 above them, and a
    // negative note. Two notes, 35 and 36, share the kick.
    for (const auto [note, voice] : { Case { 34, -1 }, Case { 35, 0 }, Case { 36, 0 }, Case { 37, 8 }, Case { 40, 1 },
                                      Case { 41, 7 }, Case { 42, 3 }, Case { 45, 6 }, Case { 46, 4 }, Case { 49, -1 },
                                      Case { 63, 5 }, Case { 64, 6 }, Case { 82, 2 }, Case { 83, -1 }, Case { -5, -1 } })
        EXPECT_EQ (drumVoiceForNote (note), voice) << note;

    // For each voice, drumGmNote must pick a note that drumVoiceForNote maps back to that same
    // voice.
    for (int v = 0; v < numDrumVoices; ++v)
        EXPECT_EQ (drumVoiceForNote (drumGmNote (v)), v);
}

TEST (DrumKit, SameInputsGiveTheSameKit)
{
    const auto a = generateKitSeeded (42, 0.3f, testRate, 2, true, 2);
    EXPECT_EQ (generateKitSeeded (42, 0.3f, testRate, 2, true, 2), a);
    // Changing only the seed must change the kit.
    EXPECT_NE (generateKitSeeded (43, 0.3f, testRate, 2, true, 2), a);
}

TEST (DrumKit, EveryVoiceIsScaledExactlyToItsTarget)
{
    for (std::uint64_t seed = 0; seed < 6; ++seed)
    {
        // Brightness runs -0.5, -0.3 … 0.5 and style cycles 0 to 3 with the seed; seed 5, for
        // example, gives brightness 0.5 and style 1.
        const auto kit = generateKitSeeded (seed, -0.5f + 0.2f * (float) seed, testRate, (int) seed % 4, true, 2);
        for (std::size_t v = 0; v < (std::size_t) numDrumVoices; ++v)
        {
            ASSERT_FALSE (kit.samples[v].empty());
            EXPECT_EQ (peakOf (kit.samples[v]), targets[v]) << seed << " " << v;
            // Gain stays at unity, so each target level is carried by the samples themselves.
            EXPECT_EQ (kit.gain[v], 1.0f);
        }
    }
}

TEST (DrumKit, KickCarriesItsRoomAndEndsOnZero)
{
    for (std::uint64_t seed = 0; seed < 6; ++seed)
        for (const float rate : { 48000.0f, 11025.0f })
        {
            const auto kit = generateKitSeeded (seed, 0.0f, rate, (int) seed % 4, true, 2);
            const auto& kick = kit.samples[kickVoice];
            // Kick length runs from 0.75 s to 1.05 s plus one sample. At 48000 Hz that is 36000 to
            // 50401 samples; at 11025 Hz it is 8268 to 11577.
            EXPECT_GE (kick.size(), (std::size_t) (rate * 0.75f));
            EXPECT_LE (kick.size(), (std::size_t) (rate * 1.05f) + 1);
            EXPECT_EQ (kick.back(), 0.0f);
            // The sample before the final zero must already be small, so the kick fades out rather
            // than stopping abruptly.
            EXPECT_LT (std::abs (kick[kick.size() - 2]), 0.01f);
        }
}

// The pans are drawn last on the main stream: pinning them pins every fork and draw made on it before.
// Taken from the kits as they are; saved projects rebuild them.
TEST (DrumKit, MainStreamDrawOrder)
{
    struct Case { int version; std::array<float, numDrumVoices> pans; };
    const Case cases[] {
        { 1, { 0.0f, 0.0f, 0x1.ce822cp-3f, -0x1.207456p-2f, -0x1.f082aep-3f, -0x1.fd479cp-2f, 0x1.390788p-2f, 0.1f,
               -0x1.588e94p-3f } },
        { 2, { 0.0f, 0.0f, 0x1.b55e36p-2f, -0x1.f082aep-3f, -0x1.310618p-2f, -0x1.390788p-2f, 0x1.4a29b8p-2f, 0.1f,
               0x1.d82d34p-7f } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (generateKitSeeded (0xfeedull, 0.1f, testRate, 0, true, c.version).pan, c.pans) << c.version;
}

TEST (DrumKit, VersionsShareEverythingButClapHatsMetalAndPans)
{
    for (std::uint64_t seed = 0; seed < 4; ++seed)
    {
        const auto v1 = generateKitSeeded (seed, 0.2f, testRate, 1, true, 1);
        const auto v2 = generateKitSeeded (seed, 0.2f, testRate, 1, true, 2);
        // These voices must be identical in versions 1 and 2; the clap and the pans must differ
        // between them.
        for (const auto v : { kickVoice, shakerVoice, congaHighVoice, congaLowVoice, djembeVoice })
            EXPECT_EQ (v1.samples[(std::size_t) v], v2.samples[(std::size_t) v]) << v;
        EXPECT_NE (v1.samples[clapVoice], v2.samples[clapVoice]);
        EXPECT_NE (v1.pan, v2.pan);

        // Version 0 builds the version 1 kit, and version 7 builds the same kit as
        // currentKitVersion.
        EXPECT_EQ (generateKitSeeded (seed, 0.2f, testRate, 1, true, 0), v1);
        EXPECT_EQ (generateKitSeeded (seed, 0.2f, testRate, 1, true, 7), generateKitSeeded (seed, 0.2f, testRate, 1, true, currentKitVersion));
    }
}

TEST (DrumKit, MetalSometimesReplacesTheRimWithoutMovingOtherDraws)
{
    int metal = 0;
    for (std::uint64_t seed = 0; seed < 16; ++seed)
    {
        // Three builds per seed: style 3 with metal allowed, the same without it, and version 1
        // without it.
        const auto withMetal = generateKitSeeded (seed, 0.0f, testRate, 3, true, 2);
        const auto without = generateKitSeeded (seed, 0.0f, testRate, 3, false, 2);
        const auto first = generateKitSeeded (seed, 0.0f, testRate, 3, false, 1);
        EXPECT_EQ (without.samples[rimVoice], first.samples[rimVoice]);
        // Pans match with and without metal, so the metal choice does not move the draws made
        // after it on the main stream.
        EXPECT_EQ (without.pan, withMetal.pan);
        if (withMetal.samples[rimVoice] != without.samples[rimVoice])
        {
            ++metal;
            // A metal rim must reach the rim's own target peak of 0.3.
            EXPECT_EQ (peakOf (withMetal.samples[rimVoice]), 0.3f);
        }
    }
    EXPECT_GT (metal, 2);  // Raw takes the metal hit half the time
    EXPECT_LT (metal, 14);
}

TEST (DrumKit, PansLieInTheirRanges)
{
    for (std::uint64_t seed = 0; seed < 5; ++seed)
    {
        const auto pan = generateKitSeeded (seed, 0.0f, 8000.0f, 0, true, 2).pan;
        EXPECT_EQ (pan[kickVoice], 0.0f);
        EXPECT_EQ (pan[clapVoice], 0.0f);
        EXPECT_EQ (pan[djembeVoice], 0.1f);
        EXPECT_TRUE (pan[shakerVoice] >= 0.2f && pan[shakerVoice] <= 0.45f);
        for (const auto v : { hatVoice, openHatVoice })
            EXPECT_TRUE (pan[(std::size_t) v] >= -0.3f && pan[(std::size_t) v] <= -0.1f);
        EXPECT_TRUE (pan[congaHighVoice] >= -0.5f && pan[congaHighVoice] <= -0.25f);
        EXPECT_TRUE (pan[congaLowVoice] >= 0.25f && pan[congaLowVoice] <= 0.5f);
        EXPECT_TRUE (pan[rimVoice] >= -0.4f && pan[rimVoice] <= 0.4f);
    }
}

TEST (DrumKit, KitFollowsTheUsersKeyAndCode)
{
    // generateKit must equal generateKitSeeded given the seed from kitSeed, the brightness from
    // the key's UserDna, and currentKitVersion.
    const auto key = UserKey::fromString ("drum tests");
    const auto kit = generateKit (key, "AB23CDE45", 8000.0f, 0, true);
    EXPECT_EQ (kit, generateKitSeeded (kitSeed (key, "AB23CDE45"), UserDna::fromKey (key).brightness, 8000.0f, 0, true,
                                       currentKitVersion));
    EXPECT_NE (kitSeed (key, "AB23CDE45"), kitSeed (key, "AB23CDE46"));
    EXPECT_NE (kitSeed (key, "AB23CDE45"), kitSeed (UserKey::fromString ("other"), "AB23CDE45"));
}

TEST (DrumKit, NonsenseSampleRateGivesSilentVoices)
{
    // A zero, negative or NaN rate must leave every voice empty.
    for (const float rate : { 0.0f, -44100.0f, std::nanf ("") })
        for (const auto& voice : generateKitSeeded (1, 0.0f, rate, 0, true, 2).samples)
            EXPECT_TRUE (voice.empty());
}

} // namespace
} // namespace kivo
