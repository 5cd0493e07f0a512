/*
 * Renders one rim hit into a float buffer. A sine at a drawn pitch f is added to band-passed noise
 * centred at 2.2·f, and one Decay envelope scales the sum.
 */
#include "KitVoices.h"

#include "Decay.h"
#include "NoiseSource.h"
#include "OneShotEdges.h"
#include "SampleCount.h"
#include "engine/StateVariableFilter.h"

#include <cmath>
#include <numbers>

namespace kivo
{

std::vector<float> makeRim (Rng& rng, float sampleRate, int version)
{
    constexpr float length = 0.08f;
    constexpr float noiseDamping = 1.02f;

    const float f = rng.range (750.0f, 1700.0f);
    const float decay = rng.range (0.012f, 0.03f);
    NoiseSource noise (rng);
    // When ringsOut holds for this version, the length is ringOutTimeConstants decay times.
    // Otherwise it is a fixed 0.08 s, which gives 3528 samples at 44.1 kHz.
    const auto n = samplesFor (sampleRate, ringsOut (version) ? ringOutTimeConstants * decay : length);

    std::vector<float> out (n);
    StateVariableFilter filter (FilterMode::bandPass, 2.2f * f, noiseDamping, sampleRate);
    Decay envelope (decay, sampleRate);
    for (std::size_t i = 0; i < n; ++i)
    {
        const float t = (float) i / sampleRate;
        const float tone = 0.8f * std::sin (2.0f * std::numbers::pi_v<float> * f * t);
        out[i] = envelope.next() * (tone + 1.5f * filter.process (noise.next()));
    }
    return out;
}

} // namespace kivo
