/*
 * Synthesises a ride cymbal. A mix of noise and a bank of square waves passes through a high-pass
 * and two 12 kHz low-passes. The result is shaped by a short strike envelope plus a quieter,
 * longer wash. Three bell partials from sine resonators are added on top, decaying over 80% of the
 * wash time.
 */
#include "KitVoices.h"

#include "Decay.h"
#include "NoiseSource.h"
#include "OneShotEdges.h"
#include "SampleCount.h"
#include "SquareBank.h"
#include "engine/StateVariableFilter.h"

#include <array>
#include <cmath>
#include <numbers>

namespace kivo
{
namespace
{


// The bell: partials of a struck cymbal's cup, relative to the ping frequency, with their levels.
constexpr std::array<double, 3> bellRatios { 1.0, 1.48, 2.13 };
constexpr std::array<float, 3> bellLevels { 1.0f, 0.7f, 0.45f };
// Dividing by the sum of the levels keeps the summed bell partials within ±1 before `bellLevel`
// scales them.
constexpr float bellNorm = 1.0f / (1.0f + 0.7f + 0.45f);
constexpr float bellTimeShare = 0.8f; // the bell dies a little before the wash

constexpr float highPassDamping = 1.3f;
constexpr float lowPassDamping = 1.414f;
constexpr float lowPassHz = 12000.0f; // a ride's air, without the fizz above it

/** A sine by the two-term recursion: one multiplication per sample instead of a sine call. */
struct Resonator
{
    // `previous` starts at −sin w and `current` at 0, so the outputs are sin(0), sin(w), sin(2w),
    // and so on.
    double coefficient, previous, current;

    Resonator (double frequency, double sampleRate)
    {
        const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
        coefficient = 2.0 * std::cos (w);
        previous = -std::sin (w);
        current = 0.0;
    }

    float next()
    {
        const double value = current;
        // Uses the identity sin((k+1)w) = 2 cos w · sin(kw) − sin((k−1)w), so the next value needs
        // only the last two.
        current = coefficient * current - previous;
        previous = value;
        return (float) value;
    }
};

} // namespace

std::vector<float> makeRide (Rng& rng, float sampleRate, float bright)
{
    const float spread = rng.range (1.8f, 2.8f);
    NoiseSource noise (rng);
    const float cutoff = (1.0f + 0.15f * bright) * rng.range (3500.0f, 5500.0f);
    const float mix = rng.range (0.35f, 0.65f);
    const float ping = (1.0f + 0.1f * bright) * rng.range (2600.0f, 4200.0f);
    const float bellLevel = rng.range (0.15f, 0.35f);
    const float strikeTime = rng.range (0.02f, 0.05f);
    const float washLevel = rng.range (0.25f, 0.4f);
    const float washTime = rng.range (0.22f, 0.38f);

    // The length follows only the wash, the longest envelope. For example, washTime 0.3 s gives
    // 2.55 s, about 122,400 samples at 48 kHz.
    const auto n = samplesFor (sampleRate, ringOutTimeConstants * washTime);
    std::vector<float> out (n);
    if (n == 0)
        return out;

    StateVariableFilter highPass (FilterMode::highPass, cutoff, highPassDamping, sampleRate);
    StateVariableFilter lowPass (FilterMode::lowPass, lowPassHz, lowPassDamping, sampleRate);
    // A second identical low-pass in series steepens the roll-off above 12 kHz.
    StateVariableFilter secondLowPass (FilterMode::lowPass, lowPassHz, lowPassDamping, sampleRate);
    SquareBank squareBank (spread, sampleRate);

    std::array<Resonator, bellRatios.size()> bell { Resonator (ping * bellRatios[0], sampleRate),
                                                    Resonator (ping * bellRatios[1], sampleRate),
                                                    Resonator (ping * bellRatios[2], sampleRate) };
    Decay strike (strikeTime, sampleRate);
    Decay wash (washTime, sampleRate);
    Decay bellDecay (bellTimeShare * washTime, sampleRate);

    for (std::size_t i = 0; i < n; ++i)
    {
        const float squares = squareBank.next();
        const float source = mix * squares + (1.0f - mix) * noise.next();
        const float metal = secondLowPass.process (lowPass.process (highPass.process (source)));

        float bellSum = 0.0f;
        for (std::size_t p = 0; p < bell.size(); ++p)
            bellSum += bellLevels[p] * bell[p].next();

        // The strike and the wash share one filtered source, so the metal's level is their sum.
        // The bell has its own decay and is added unfiltered.
        out[i] = metal * (strike.next() + washLevel * wash.next()) + bellLevel * bellNorm * bellSum * bellDecay.next();
    }
    return out;
}

} // namespace kivo
