#include "Hat.h"
#include "SquareBank.h"

#include "Decay.h"
#include "SampleCount.h"
#include "NoiseSource.h"
#include "OneShotEdges.h"
#include "TurnSine.h"
#include "engine/StateVariableFilter.h"

#include <array>
#include <cmath>
#include <numbers>

namespace kivo
{
namespace
{

constexpr float highPassDamping = 1.608f;

// Ringing kits voice the hat where a real one sits: two low-passes in series roll off the air above
// the high-pass band, so its spectrum centres between 7.5 and 10.5 kHz instead of 14 to 18 kHz, and
// the hat no longer gets harsher with the sample rate.
constexpr float ringingLowPassHz = 10500.0f;
constexpr float lowPassDamping = 1.414f;

} // namespace

std::vector<float> makeHat (Rng& rng, float sampleRate, float decay, float tone, int version)
{
    const float spread = rng.range (1.4f, 2.4f);
    NoiseSource noise (rng);
    const float cutoff = (1.0f + 0.15f * tone) * rng.range (6500.0f, 9500.0f);
    const float mix = rng.range (0.3f, 0.8f);

    bool fm = false;
    float carrier = 4000.0f, ratio = 2.0f, index = 3.0f;
    if (version >= 2)
    {
        fm = rng.chance (0.3);
        carrier = rng.range (3200.0f, 6200.0f);
        ratio = rng.range (1.37f, 2.9f);
        index = rng.range (2.0f, 6.0f);
    }

    const bool ringing = ringsOut (version);
    const auto n = samplesFor (sampleRate, ringing ? ringOutTimeConstants * decay : decay * 5.0f + 0.02f);
    std::vector<float> out (n);

    StateVariableFilter highPass (FilterMode::highPass, cutoff, highPassDamping, sampleRate);
    StateVariableFilter lowPass (FilterMode::lowPass, ringingLowPassHz, lowPassDamping, sampleRate);
    StateVariableFilter secondLowPass (FilterMode::lowPass, ringingLowPassHz, lowPassDamping, sampleRate);
    SquareBank squareBank (spread, sampleRate);

    const double carrierIncrement = (double) carrier / (double) sampleRate;
    const double modulatorIncrement = (double) carrier * (double) ratio / (double) sampleRate;
    double carrierPhase = 0.0, modulatorPhase = 0.0;
    constexpr double twoPi = 2.0 * std::numbers::pi;
    constexpr float twoPiFloat = 2.0f * std::numbers::pi_v<float>;
    Decay envelope (decay, sampleRate);

    for (std::size_t i = 0; i < n; ++i)
    {
        const float w = noise.next();

        float source;
        if (fm)
        {
            carrierPhase += carrierIncrement;
            modulatorPhase += modulatorIncrement;
            float fmTone;
            if (ringing)
            {
                const auto modulation = index / twoPiFloat * sineOfTurns ((float) (modulatorPhase - std::floor (modulatorPhase)));
                fmTone = sineOfTurns ((float) (carrierPhase - std::floor (carrierPhase)) + modulation);
            }
            else
            {
                fmTone = (float) std::sin (twoPi * carrierPhase + (double) index * std::sin (twoPi * modulatorPhase));
            }
            source = 0.7f * fmTone + 0.3f * noise.next();
        }
        else
        {
            // Only a hat without FM hears the square bank, so only such a hat runs it.
            const float squares = squareBank.next();
            source = mix * squares + (1.0f - mix) * w;
        }
        float y = highPass.process (source);
        if (ringing)
            y = secondLowPass.process (lowPass.process (y));
        out[i] = envelope.next() * y;
    }
    return out;
}

} // namespace kivo
