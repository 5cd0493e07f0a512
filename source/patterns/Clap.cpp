/*
 * Synthesises a clap as filtered noise under a train of bursts, the last ringing out with the
 * clap's decay. All character comes from rng in a fixed draw order, so seed and version fix the
 * clap; from version 2 a weighted pick first chooses one of three types.
 */
#include "KitVoices.h"

#include "Decay.h"
#include "NoiseSource.h"
#include "OneShotEdges.h"
#include "SampleCount.h"
#include "engine/StateVariableFilter.h"

#include <array>
#include <optional>

namespace kivo
{
namespace
{

constexpr std::array<float, 3> clapTypeWeights { 3.0f, 2.0f, 2.0f }; // classic, tight, wide
constexpr double burstTime = 0.004;
constexpr int maxBursts = 6;

} // namespace

std::vector<float> makeClap (Rng& rng, float sampleRate, int version)
{
    const int type = version >= 2 ? rng.pickWeighted (clapTypeWeights) : 0;
    const float decay = type == 0 ? rng.range (0.1f, 0.25f) : type == 1 ? rng.range (0.04f, 0.09f) : rng.range (0.2f, 0.35f);
    NoiseSource noise (rng);
    const float centre = type == 0 ? rng.range (1000.0f, 2200.0f) : type == 1 ? rng.range (1800.0f, 3400.0f) : rng.range (700.0f, 1300.0f);
    const float k = dampingFromResonance (rng.range (0.2f, 0.45f));
    const int b = rng.below (2);
    // Classic has 3 or 4 bursts, tight 1 or 2, wide 5 or 6, so maxBursts covers them all.
    const int bursts = (type == 0 ? 3 : type == 1 ? 1 : 5) + b;
    const float spacing = type == 2 ? rng.range (0.012f, 0.02f) : rng.range (0.007f, 0.013f);

    // A ringing clap lasts until its last burst has died away.
    const float lastBurst = (float) (bursts - 1) * spacing;
    // Without ring-out, a decay of 0.2 s gives 0.2 * 4 + 0.05 = 0.85 s of samples.
    const auto n = samplesFor (sampleRate, ringsOut (version) ? lastBurst + ringOutTimeConstants * decay : decay * 4.0f + 0.05f);

    std::vector<float> out (n);
    StateVariableFilter filter (FilterMode::bandPass, centre, k, sampleRate);

    // Each burst's envelope starts at its own sample and then decays by one multiplication per sample.
    std::array<std::optional<Decay>, maxBursts> envelopes;
    std::array<float, maxBursts> starts {};
    for (int j = 0; j < bursts; ++j)
        starts[(std::size_t) j] = (float) j * spacing;

    for (std::size_t i = 0; i < n; ++i)
    {
        const float t = (float) i / sampleRate;
        float envelope = 0.0f;
        for (std::size_t j = 0; j < (std::size_t) bursts; ++j)
        {
            if (starts[j] > t)
                continue;
            if (! envelopes[j])
            {
                const double time = j + 1 == (std::size_t) bursts ? (double) decay : burstTime;
                // Started at the exact offset past the burst's start, since a start rarely falls
                // on a sample: earlier bursts fade with the 4 ms burstTime, the last with the
                // clap's decay.
                envelopes[j].emplace (time, sampleRate, (double) (t - starts[j]));
            }
            envelope += envelopes[j]->next();
        }
        out[i] = filter.process (noise.next()) * envelope;
    }
    return out;
}

} // namespace kivo
