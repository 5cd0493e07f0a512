/*
 * Renders one shaker hit: band-passed noise whose centre rises by up to 20 % with bright. A linear
 * attack and then a Decay release shape it, and sparse grains add a rattle whenever a noise sample
 * passes a threshold just under 1.
 */
#include "KitVoices.h"

#include "Decay.h"
#include "NoiseSource.h"
#include "SampleCount.h"
#include "engine/StateVariableFilter.h"

#include <optional>

namespace kivo
{

std::vector<float> makeShaker (Rng& rng, float sampleRate, float bright)
{
    const float len = rng.range (0.07f, 0.14f);
    NoiseSource noise (rng);
    const float centre = (1.0f + 0.2f * bright) * rng.range (4500.0f, 8500.0f);
    const float res = rng.range (0.1f, 0.4f);
    const float attack = rng.range (0.006f, 0.02f);
    const float decay = rng.range (0.02f, 0.05f);
    // Grains fire when the noise crosses this threshold: a sparse rattle on top of the hiss.
    const float threshold = 1.0f - 0.02f * rng.range (0.25f, 0.7f);

    const auto n = samplesFor (sampleRate, len);
    std::vector<float> out (n);
    StateVariableFilter filter (FilterMode::bandPass, centre, dampingFromResonance (res), sampleRate);
    constexpr float grainDecay = 0.995f;
    float grain = 0.0f;
    std::optional<Decay> release;

    for (std::size_t i = 0; i < n; ++i)
    {
        const float t = (float) i / sampleRate;
        float envelope;
        if (t < attack)
        {
            envelope = t / attack;
        }
        else
        {
            // The release is built once, at the first sample not before the attack, and is told
            // how far that sample lies past the attack.
            if (! release)
                release.emplace (decay, sampleRate, (double) (t - attack));
            envelope = release->next();
        }

        // A trigger sets the grain to 0.995, and it shrinks by that factor every other sample, so
        // the gain 0.6·grain + 0.6 stays between 0.6 and about 1.2. The trigger and the filtered
        // sample use two separate noise draws.
        grain = noise.next() > threshold ? grainDecay : grain * grainDecay;
        const float bp = filter.process (noise.next());
        out[i] = (0.6f * grain + 0.6f) * bp * envelope;
    }
    return out;
}

} // namespace kivo
