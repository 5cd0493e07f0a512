#include "DrumKit.h"

#include "Hat.h"
#include "KitRate.h"
#include "KitVoices.h"
#include "Membrane.h"
#include "OneShotEdges.h"
#include "seed/UserDna.h"

#include <algorithm>
#include <cmath>

namespace kivo
{
namespace
{

// The peak every voice is scaled to, by voice number: a rough mix of the kit.
constexpr std::array<float, numDrumVoices> peakTargets { 0.95f, 0.45f, 0.22f, 0.25f, 0.22f, 0.45f, 0.5f, 0.6f, 0.3f };

constexpr float djembePan = 0.1f;

/** Scales the buffer so its largest magnitude is exactly `target`. Done in double precision: the peak
    sample then lands on the target itself, not one rounding away from it. */
void normalise (std::vector<float>& samples, float target)
{
    if (samples.empty())
        return;

    float peak = 1e-9f;
    for (const float x : samples)
        peak = std::max (peak, std::abs (x));

    const double scale = (double) target;
    for (auto& x : samples)
        x = (float) ((double) x * scale / (double) peak);
}

} // namespace

std::uint64_t kitSeed (const UserKey& key, std::string_view code)
{
    return combine (key.hash ("drums"), hashName (code));
}

DrumKit generateKit (const UserKey& key, std::string_view code, float sampleRate, int style, bool allowMetal)
{
    return generateKitSeeded (kitSeed (key, code), UserDna::fromKey (key).brightness, sampleRate, style, allowMetal,
                              currentKitVersion);
}

DrumKit generateKitSeeded (std::uint64_t seed, float bright, float sampleRate, int style, bool allowMetal, int version)
{
    // The order of forks and draws on `main` is permanent: saved projects rebuild kits from the seed.
    version = std::clamp (version, firstKitVersion, currentKitVersion);
    // Not normalised again after the conversion: the samples of a bright hit peak a little higher or
    // lower on another grid, and scaling to that peak would make the hit louder or softer than it is.
    if (version >= referenceRateKitVersion && sampleRate != kitReferenceRate)
        if (auto converted = convertKit (generateKitSeeded (seed, bright, kitReferenceRate, style, allowMetal, version),
                                         kitReferenceRate, sampleRate))
            return *converted;

    Rng main (seed);
    DrumKit kit;
    auto& s = kit.samples;

    {
        auto c = main.fork ("kick");
        s[kickVoice] = makeKick (c, sampleRate, style, bright, version);
    }
    {
        auto c = main.fork ("clap");
        s[clapVoice] = makeClap (c, sampleRate, version);
    }
    {
        auto c = main.fork ("shaker");
        s[shakerVoice] = ringsOut (version) ? makeRide (c, sampleRate, bright) : makeShaker (c, sampleRate, bright);
    }
    {
        auto c = main.fork ("hat");
        const float decay = c.range (0.015f, 0.04f);
        s[hatVoice] = makeHat (c, sampleRate, decay, bright - 0.3f, version);
    }
    {
        auto c = main.fork ("ohat");
        const float decay = c.range (0.12f, 0.3f);
        s[openHatVoice] = makeHat (c, sampleRate, decay, bright, version);
    }

    const float congaBase = main.range (105.0f, 160.0f);
    {
        auto c = main.fork ("congahi");
        const float freq = congaBase * c.range (1.3f, 1.6f);
        const float decay = c.range (0.08f, 0.18f);
        const float noise = c.range (0.2f, 0.7f);
        s[congaHighVoice] = makeMembrane (c, sampleRate, freq, decay, noise, bright, version);
    }
    {
        auto c = main.fork ("congalo");
        const float decay = c.range (0.12f, 0.25f);
        const float noise = c.range (0.1f, 0.5f);
        s[congaLowVoice] = makeMembrane (c, sampleRate, congaBase, decay, noise, bright, version);
    }
    {
        auto c = main.fork ("djembe");
        const float freq = c.range (75.0f, 115.0f);
        const float decay = c.range (0.15f, 0.3f);
        const float noise = c.range (0.05f, 0.3f);
        s[djembeVoice] = makeMembrane (c, sampleRate, freq, decay, noise, bright, version);
    }
    {
        auto c = main.fork ("rim");
        s[rimVoice] = makeRim (c, sampleRate, version);
    }
    if (version >= metalKitVersion)
    {
        // Forked even when metal is not allowed, so the pans below do not depend on `allowMetal`.
        auto c = main.fork ("metal");
        if (allowMetal && wantsMetal (c, style))
            s[rimVoice] = makeMetal (c, sampleRate, bright, version);
    }

    for (std::size_t v = 0; v < (std::size_t) numDrumVoices; ++v)
    {
        if (ringsOut (version))
            shapeOneShotEdges (s[v], sampleRate);
        normalise (s[v], peakTargets[v]);
    }

    kit.pan[shakerVoice] = main.range (0.2f, 0.45f);
    kit.pan[hatVoice] = main.range (-0.1f, -0.3f);
    kit.pan[openHatVoice] = main.range (-0.1f, -0.3f);
    kit.pan[congaHighVoice] = main.range (-0.25f, -0.5f);
    kit.pan[congaLowVoice] = main.range (0.25f, 0.5f);
    kit.pan[rimVoice] = main.range (-0.4f, 0.4f);
    kit.pan[djembeVoice] = djembePan;
    kit.gain.fill (1.0f);
    return kit;
}

} // namespace kivo
