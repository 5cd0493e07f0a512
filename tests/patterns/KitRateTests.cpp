// A project moves between a 48 kHz and a 44.1 kHz session, or a producer bounces at 96 kHz: the drums
// must be the same sound, hit for hit. Kits rendered at each rate came out with their noise drawn anew
// per sample and their ends cut where that noise happened to fall, a few per cent longer or shorter at
// one rate than at another; kits of the current version are made once at the reference rate and
// converted.
#include "patterns/DrumKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kivo
{
namespace
{

double seconds (const std::vector<float>& x, float rate) { return (double) x.size() / (double) rate; }

/** Until the hit falls below 1/1000 of its peak for good, in seconds. */
double audibleSeconds (const std::vector<float>& x, float rate)
{
    float peak = 0.0f;
    for (const float v : x)
        peak = std::max (peak, std::abs (v));
    for (std::size_t i = x.size(); i-- > 0;)
        if (std::abs (x[i]) > peak * 1e-3f)
            return (double) i / (double) rate;
    return 0.0;
}

/** The energy of the whole one-shot, per second of the rate it plays at. */
double energyDb (const std::vector<float>& x, float rate)
{
    double sum = 0.0;
    for (const float v : x)
        sum += (double) v * (double) v;
    return 10.0 * std::log10 (sum / (double) rate);
}

constexpr float fullBandRate = 44100.0f;

bool hasPitch (int voice)
{
    return voice == kickVoice || voice == congaHighVoice || voice == congaLowVoice || voice == djembeVoice;
}

TEST (KitRates, AKitIsTheSameSoundAtEveryRate)
{
    struct Case
    {
        std::uint64_t seed;
        float bright;
        int style;
    };
    constexpr Case kits[] { { 1, 0.0f, 0 }, { 2, 0.7f, 1 }, { 7, -0.6f, 2 }, { 9, 0.2f, 3 }, { 23, -0.2f, 1 } };
    constexpr float rates[] { 44100.0f, 88200.0f, 96000.0f, 22050.0f };

    for (const auto& k : kits)
    {
        const auto reference = generateKitSeeded (k.seed, k.bright, kitReferenceRate, k.style, true, currentKitVersion);
        for (const float rate : rates)
        {
            const auto kit = generateKitSeeded (k.seed, k.bright, rate, k.style, true, currentKitVersion);
            for (int v = 0; v < numDrumVoices; ++v)
            {
                const auto& a = kit.samples[(std::size_t) v];
                const auto& b = reference.samples[(std::size_t) v];
                EXPECT_EQ (kit.pan[(std::size_t) v], reference.pan[(std::size_t) v]);
                const auto name = std::string (drumName (v)) + ", seed " + std::to_string (k.seed) + " at "
                                  + std::to_string ((int) rate);
                // One-shots end where the reference ends, to the sample.
                EXPECT_NEAR (seconds (a, rate), seconds (b, kitReferenceRate), 1.0 / rate) << name;
                // Below 44.1 kHz the top octave of hats, ride and attacks has no room and is rightly
                // gone, which lowers their energy and the peak a length is measured from.
                if (rate < fullBandRate)
                    continue;
                EXPECT_NEAR (energyDb (a, rate), energyDb (b, kitReferenceRate), 0.1) << name;
                // A hit with a pitch decays smoothly, so where it falls below hearing is its length;
                // noise crosses that level where its samples happen to fall.
                if (hasPitch (v))
                    EXPECT_NEAR (audibleSeconds (a, rate), audibleSeconds (b, kitReferenceRate),
                                 0.01 * audibleSeconds (b, kitReferenceRate)) << name;
            }
        }
    }
}

TEST (KitRates, RatesTheConverterCannotTakeStillGiveAKit)
{
    // A rate that is no whole number is synthesised directly, as kits were before.
    const auto odd = generateKitSeeded (3, 0.1f, 44100.5f, 0, true, currentKitVersion);
    for (const auto& voice : odd.samples)
    {
        ASSERT_FALSE (voice.empty());
        for (const float x : voice)
            ASSERT_TRUE (std::isfinite (x));
    }
    for (const float nonsense : { 0.0f, -44100.0f, std::nanf (""), INFINITY })
        for (const auto& voice : generateKitSeeded (3, 0.1f, nonsense, 0, true, currentKitVersion).samples)
            EXPECT_TRUE (voice.empty()) << nonsense;
}

} // namespace
} // namespace kivo
