/*
 * Makes a metallic FM hit: a sine carrier whose phase is bent by an inharmonic sine modulator.
 * Each of the two has its own exponential envelope. The sum then loses its low end to a one-pole
 * high-pass. A separate function decides with one draw whether a kit includes this voice at all.
 */
#include "KitVoices.h"

#include "Decay.h"
#include "OneShotEdges.h"
#include "SampleCount.h"
#include "engine/OnePole.h"

#include <array>
#include <cmath>
#include <numbers>

namespace kivo
{
namespace
{

// Inharmonic modulator ratios: bell, cowbell and plate colours.
constexpr std::array<float, 5> metalRatios { 1.41f, 2.76f, 3.53f, 1.62f, 4.13f };

} // namespace

bool wantsMetal (Rng& rng, int style)
{
    // Takes one draw: the hypnotic and raw styles get the voice half the time, every other style
    // 15% of the time.
    return rng.chance (style == hypnoticKitStyle || style == rawKitStyle ? 0.5 : 0.15);
}

std::vector<float> makeMetal (Rng& rng, float sampleRate, float bright, int version)
{
    const float carrier = rng.range (260.0f, 820.0f);
    const float ratio = metalRatios[(std::size_t) rng.below ((int) metalRatios.size())];
    const float index = rng.range (1.5f, 5.0f);
    const float decay = rng.range (0.012f, 0.04f);
    const float modDecay = decay * rng.range (0.6f, 1.2f);

    // A ringing kit renders 8.5 decay constants, so a 0.02 s decay gives 0.17 s. Older versions
    // keep decay × 6 + 0.01 s, which is 0.13 s for the same decay.
    const auto n = samplesFor (sampleRate, ringsOut (version) ? ringOutTimeConstants * decay : decay * 6.0f + 0.01f);
    std::vector<float> out (n);

    OnePole<> lowPass { OnePoleGains::atCorner (250.0f + 300.0f * bright, sampleRate) };
    Decay envelope (decay, sampleRate);
    Decay modEnvelope (modDecay, sampleRate);
    const double carrierIncrement = (double) carrier / (double) sampleRate;
    const double modIncrement = (double) carrier * (double) ratio / (double) sampleRate;
    constexpr double twoPi = 2.0 * std::numbers::pi;
    double carrierPhase = 0.0, modPhase = 0.0;

    for (std::size_t i = 0; i < n; ++i)
    {
        // The phase deviation is in radians: up to `index` at the start, then shrinking as
        // `modEnvelope` follows its own decay.
        const double modulation = (double) index * (double) modEnvelope.next() * std::sin (twoPi * modPhase);
        const float x = (float) std::sin (twoPi * carrierPhase + modulation) * envelope.next();
        carrierPhase += carrierIncrement;
        modPhase += modIncrement;
        // Subtracting the low-passed copy keeps the high-pass complement, cut from 250 Hz at
        // bright 0 to 550 Hz at bright 1.
        out[i] = x - lowPass.process (x);
    }
    return out;
}

} // namespace kivo
