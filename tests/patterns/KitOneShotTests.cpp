// A producer drags a kit's one-shots into a sampler and hears each hit alone: it must start from
// silence and die away on its own before the file ends, or every hit clicks. These tests measure the
// rendered one-shots of new kits the way such a check would, per voice, across styles and rates.

#include "patterns/DrumKit.h"

#include "engine/Fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace kivo
{
namespace
{

double decibels (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1e-15)); }

float peakOf (const std::vector<float>& x)
{
    float p = 0.0f;
    for (const float v : x)
        p = std::max (p, std::abs (v));
    return p;
}

struct KitCase
{
    std::uint64_t seed;
    float bright;
    float sampleRate;
    int style;
};

// Every style, dark and bright, at the rates hosts run at; seeds 7 and 9 take the metal hit in place of
// the rim in their styles.
constexpr KitCase kitCases[] {
    { 1, 0.0f, 48000.0f, 0 }, { 2, 0.7f, 44100.0f, 1 }, { 7, -0.6f, 48000.0f, 2 },  { 9, 0.2f, 96000.0f, 3 },
    { 4, -0.7f, 96000.0f, 0 }, { 5, 0.5f, 44100.0f, 2 }, { 11, 0.3f, 48000.0f, 3 }, { 12, -0.3f, 44100.0f, 1 },
};

DrumKit newKit (const KitCase& c)
{
    return generateKitSeeded (c.seed, c.bright, c.sampleRate, c.style, true, currentKitVersion);
}

std::string nameOf (const KitCase& c, int voice)
{
    return std::string (drumName (voice)) + ", seed " + std::to_string (c.seed) + " at " + std::to_string ((int) c.sampleRate);
}

/** The largest magnitude and the largest sample-to-sample step over [from, to), relative to the peak. */
struct Stretch
{
    double levelDb, stepDb;
};

Stretch measure (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    const double peak = peakOf (x);
    double level = 0.0, step = 0.0;
    for (std::size_t i = from; i < to; ++i)
    {
        level = std::max (level, (double) std::abs (x[i]));
        if (i > 0)
            step = std::max (step, (double) std::abs (x[i] - x[i - 1]));
    }
    return { decibels (level / peak), decibels (step / peak) };
}

TEST (KitOneShots, EveryVoiceDiesAwayBeforeItsBufferEndsAndEndsOnZero)
{
    for (const auto& c : kitCases)
    {
        const auto kit = newKit (c);
        const auto lastTenMs = (std::size_t) (c.sampleRate * 0.01f);
        for (int v = 0; v < numDrumVoices; ++v)
        {
            const auto& x = kit.samples[(std::size_t) v];
            ASSERT_GT (x.size(), 2 * lastTenMs) << nameOf (c, v);
            const auto end = measure (x, x.size() - lastTenMs, x.size());
            // The window reaches back past the final fade, so the voice's own decay must have got there.
            EXPECT_LT (end.levelDb, -60.0) << nameOf (c, v);
            EXPECT_LT (end.stepDb, -50.0) << nameOf (c, v);
            EXPECT_LT (decibels (std::abs (x.back()) / peakOf (x)), -90.0) << nameOf (c, v);
        }
    }
}

TEST (KitOneShots, EveryVoiceRisesFromSilence)
{
    for (const auto& c : kitCases)
    {
        const auto kit = newKit (c);
        // A twentieth of a millisecond: two samples at 44.1 kHz, four at 96 kHz.
        const auto onset = (std::size_t) (c.sampleRate * 0.00005f);
        for (int v = 0; v < numDrumVoices; ++v)
        {
            const auto& x = kit.samples[(std::size_t) v];
            EXPECT_LT (decibels (std::abs (x.front()) / peakOf (x)), -60.0) << nameOf (c, v);
            EXPECT_LT (measure (x, 0, onset).levelDb, -12.0) << nameOf (c, v) << ": the hit jumps in";
        }
    }
}

TEST (KitOneShots, RideRingsForASecondOrMore)
{
    for (const auto& c : kitCases)
    {
        const auto kit = newKit (c);
        const auto& ride = kit.samples[shakerVoice];
        const float audible = peakOf (ride) * 1e-3f;
        std::size_t lastAudible = 0;
        for (std::size_t i = 0; i < ride.size(); ++i)
            if (std::abs (ride[i]) >= audible)
                lastAudible = i;
        EXPECT_GE ((float) lastAudible / c.sampleRate, 1.0f) << nameOf (c, shakerVoice);
    }
}

/** The magnitude-weighted mean frequency of the whole one-shot. */
double spectralCentroid (const std::vector<float>& x, float sampleRate)
{
    std::size_t n = 1;
    while (n < x.size())
        n *= 2;
    std::vector<std::complex<double>> spectrum (n);
    std::copy (x.begin(), x.end(), spectrum.begin());
    fft (spectrum, false);
    double weighted = 0.0, total = 0.0;
    for (std::size_t k = 1; k <= n / 2; ++k)
    {
        const double magnitude = std::abs (spectrum[k]);
        weighted += magnitude * (double) k * (double) sampleRate / (double) n;
        total += magnitude;
    }
    return weighted / total;
}

TEST (KitOneShots, HatsCentreWhereRealHatsDo)
{
    constexpr double lowest = 7000.0, highest = 11000.0;
    for (const auto& c : kitCases)
        for (const float bright : { -0.7f, 0.7f })
        {
            const auto kit = generateKitSeeded (c.seed, bright, c.sampleRate, c.style, true, currentKitVersion);
            for (const auto v : { hatVoice, openHatVoice })
            {
                const double centroid = spectralCentroid (kit.samples[(std::size_t) v], c.sampleRate);
                EXPECT_GE (centroid, lowest) << nameOf (c, v) << ", brightness " << bright;
                EXPECT_LE (centroid, highest) << nameOf (c, v) << ", brightness " << bright;
            }
        }

    // The measure itself tells the harsh hats of version 2 apart.
    const auto older = generateKitSeeded (1, 0.0f, 48000.0f, 0, true, 2);
    EXPECT_GT (spectralCentroid (older.samples[hatVoice], 48000.0f), highest);
}

} // namespace
} // namespace kivo
