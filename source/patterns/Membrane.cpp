#include "Membrane.h"

#include "Decay.h"
#include "SampleCount.h"
#include "NoiseSource.h"
#include "OneShotEdges.h"
#include "TurnSine.h"
#include "engine/OnePole.h"
#include "engine/StateVariableFilter.h"

#include <algorithm>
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
// A ringing hit drops a mode once it has fallen 100 dB below the fundamental's start: far under the
// level where the one-shot ends, and the upper modes die long before the fundamental does.
constexpr float negligibleModeLevel = 1e-5f;
// The pitch drop that counts as settled: a frequency error of a fiftieth of a cent.
constexpr float settledPitchDrop = 1e-5f;

struct Mode
{
    float amplitude = 1.0f;
    float ringTime = 0.0f;
    float phase = 0.0f;
    float detune = 0.0f;
};


/** The modes of a ringing hit, summed into `out`. A ringing hit lasts several times longer than its
    pitch drop: once the drop has settled each mode is a damped sine of fixed frequency, which a
    two-term recursion continues exactly with two multiplications per sample, and a mode is left out
    once it has fallen below `negligibleModeLevel`. */
void renderRinging (std::vector<float>& out, std::array<Mode, numModes>& modes, const std::array<float, numModes>& increments,
                    std::array<Decay, numModes>& rings, float pitchDrop, Decay& pitchEnvelope, float sampleRate)
{
    const auto n = out.size();
    std::size_t i = 0;
    std::array<float, numModes> level {};
    for (; i < n; ++i)
    {
        const float drop = pitchDrop * pitchEnvelope.next();
        float sum = 0.0f;
        for (std::size_t m = 0; m < (std::size_t) numModes; ++m)
        {
            level[m] = rings[m].next();
            auto& phase = modes[m].phase;
            phase += increments[m] * (1.0f + drop);
            if (phase >= 1.0f)
                phase -= 1.0f;
            sum += modes[m].amplitude * sineOfTurns (phase) * level[m];
        }
        out[i] = sum;
        if (drop < settledPitchDrop)
            break;
    }
    if (i >= n)
        return;

    // Each mode from here: y[j + 1] = 2ρ·cos ω · y[j] − ρ² · y[j − 1], started from this sample and the
    // one the same damped sine had a sample earlier.
    std::array<double, numModes> coefficient {}, damping {}, current {}, previous {};
    std::array<std::size_t, numModes> audibleUntil {};
    for (std::size_t m = 0; m < (std::size_t) numModes; ++m)
    {
        const double rho = fallPerSample ((double) modes[m].ringTime, (double) sampleRate);
        const double omega = 2.0 * std::numbers::pi * (double) increments[m];
        const double amplitude = (double) modes[m].amplitude * (double) level[m];
        coefficient[m] = 2.0 * rho * std::cos (omega);
        damping[m] = rho * rho;
        const double phase = 2.0 * std::numbers::pi * (double) modes[m].phase;
        current[m] = amplitude * std::sin (phase);
        previous[m] = amplitude / rho * std::sin (phase - omega);
        const double samplesToQuiet = std::log (amplitude / (double) negligibleModeLevel) / -std::log (rho);
        audibleUntil[m] = i + (samplesToQuiet > 0.0 ? (std::size_t) std::min (samplesToQuiet, (double) n) : 0);
    }
    for (++i; i < n; ++i)
    {
        double sum = 0.0;
        for (std::size_t m = 0; m < (std::size_t) numModes; ++m)
        {
            if (i > audibleUntil[m])
                continue;
            const double next = coefficient[m] * current[m] - damping[m] * previous[m];
            previous[m] = current[m];
            current[m] = next;
            sum += next;
        }
        out[i] = (float) sum;
    }
}

} // namespace

std::vector<float> makeMembrane (Rng& rng, float sampleRate, float freq, float decay, float noise, float bright, int version)
{
    // Mode 0 rings longest, for exactly `decay`.
    const auto n = samplesFor (sampleRate, ringsOut (version) ? ringOutTimeConstants * decay : decay * 4.0f + 0.05f);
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

    if (ringsOut (version))
    {
        renderRinging (out, modes, increments, rings, pitchDrop, pitchEnvelope, sampleRate);
        for (auto& x : out)
            x += 3.0f * noiseEnvelope.next() * noise * filter.process (noiseSource.next());
        return out;
    }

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
