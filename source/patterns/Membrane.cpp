#include "Membrane.h"

#include "Decay.h"
#include "SampleCount.h"
#include "NoiseSource.h"
#include "engine/StateVariableFilter.h"

#include <array>
#include <cmath>
#include <numbers>

namespace kivo
{
namespace
{

constexpr int numModes = 6;
// The overtone ratios of an ideal circular membrane.
constexpr std::array<float, numModes> modeRatios { 1.0f, 1.59f, 2.14f, 2.3f, 2.65f, 2.92f };
constexpr float noiseDamping = 1.314f;
constexpr double pitchDropTime = 0.03;
constexpr double noiseTime = 0.008;

struct Mode
{
    float amplitude = 1.0f;
    float ringTime = 0.0f;
    float phase = 0.0f;
    float detune = 0.0f;
};

} // namespace

std::vector<float> makeMembrane (Rng& rng, float sampleRate, float freq, float decay, float noise, float bright)
{
    const auto n = samplesFor (sampleRate, decay * 4.0f + 0.05f);
    std::vector<float> out (n);

    std::array<Mode, numModes> modes;
    for (int m = 0; m < numModes; ++m)
    {
        auto& mode = modes[(std::size_t) m];
        const auto fm = (float) m;
        if (m > 0)
            mode.amplitude = (1.0f + 0.3f * bright * fm / 5.0f) * rng.range (0.1f, 0.55f) / (1.0f + 0.4f * fm);
        const float r = rng.range (0.6f, 1.4f); // drawn for mode 0 too, where it has no effect
        mode.phase = (float) rng.uniform();
        mode.detune = rng.range (-0.015f, 0.015f);
        mode.ringTime = decay / (1.0f + r * fm);
    }

    const float pitchDrop = rng.range (0.02f, 0.08f);
    NoiseSource noiseSource (rng);
    StateVariableFilter filter (FilterMode::bandPass, freq * rng.range (3.0f, 7.0f), noiseDamping, sampleRate);

    std::array<float, numModes> increments {};
    std::array<Decay, numModes> rings { Decay (modes[0].ringTime, sampleRate), Decay (modes[1].ringTime, sampleRate),
                                        Decay (modes[2].ringTime, sampleRate), Decay (modes[3].ringTime, sampleRate),
                                        Decay (modes[4].ringTime, sampleRate), Decay (modes[5].ringTime, sampleRate) };
    for (std::size_t m = 0; m < (std::size_t) numModes; ++m)
        increments[m] = freq * modeRatios[m] * (1.0f + modes[m].detune) / sampleRate;

    Decay pitchEnvelope (pitchDropTime, sampleRate);
    Decay noiseEnvelope (noiseTime, sampleRate);
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;

    for (std::size_t i = 0; i < n; ++i)
    {
        const float p = 1.0f + pitchDrop * pitchEnvelope.next();
        float sum = 0.0f;
        for (std::size_t m = 0; m < (std::size_t) numModes; ++m)
        {
            auto& phase = modes[m].phase;
            phase += increments[m] * p;
            if (phase >= 1.0f)
                phase -= 1.0f;
            sum += modes[m].amplitude * std::sin (twoPi * phase) * rings[m].next();
        }
        const float bp = filter.process (noiseSource.next());
        out[i] = sum + 3.0f * noiseEnvelope.next() * noise * bp;
    }
    return out;
}

} // namespace kivo
