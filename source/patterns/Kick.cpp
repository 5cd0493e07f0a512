#include "KitVoices.h"

#include "Decay.h"
#include "NoiseSource.h"
#include "OneShotEdges.h"
#include "SampleCount.h"
#include "TurnSine.h"
#include "engine/OnePole.h"
#include "engine/SoftClip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace kivo
{
namespace
{

constexpr int numReflections = 28;
constexpr float clickCorner = 3000.0f;
constexpr double clickTime = 0.002;
constexpr float tailFadeIn = 0.09f;
constexpr double tailDecayTime = 0.5; // exp(−2t)
constexpr std::size_t endFade = 128;

// Ringing kits: after its drawn length the body closes with this time constant on top of its own
// decay, the way a drum machine's amplifier lets go; the saturator can lift the closing body by up to
// this much, so it is rendered that much longer.
constexpr float bodyReleaseTime = 0.06f;
constexpr float driveHeadroomTimeConstants = 2.0f;
// The room of a ringing kit falls by e over this share of the drawn room length and is rendered for
// one and a half times that length, by which time it has fallen 59 dB below its start, itself more
// than 6 dB under the hit.
constexpr float roomDecayShare = 1.0f / 4.5f;
constexpr float roomLengthFactor = 1.5f;

struct KickParameters
{
    float len, endHz, startHz, pitchDecay, ampDecay, drive, click;
    float tailLevel, tailCut;
    bool ringsOut;
};

/** The drum hit itself: a falling sine through the saturator, with a filtered noise click. */
std::vector<float> makeBody (const KickParameters& k, NoiseSource& noise, float sampleRate)
{
    const float closeTime = 1.0f / (1.0f / k.ampDecay + 1.0f / bodyReleaseTime);
    const float seconds = k.ringsOut ? k.len + (ringOutTimeConstants + driveHeadroomTimeConstants) * closeTime : k.len;
    const auto n = samplesFor (sampleRate, seconds);
    std::vector<float> body (n);
    const auto closeStart = k.ringsOut ? samplesFor (sampleRate, k.len) : n;

    const float norm = softClip (k.drive);
    OnePole<> clickFilter { OnePoleGains::atCorner (clickCorner, sampleRate) };
    Decay pitchEnvelope (k.pitchDecay, sampleRate);
    Decay ampEnvelope (k.ampDecay, sampleRate);
    Decay clickEnvelope (clickTime, sampleRate);
    Decay release (bodyReleaseTime, sampleRate);
    double phase = 0.0;

    for (std::size_t i = 0; i < n; ++i)
    {
        const float f = k.endHz + (k.startHz - k.endHz) * pitchEnvelope.next();
        phase += (double) f / (double) sampleRate;
        const float sine = k.ringsOut ? sineOfTurns ((float) (phase - std::floor (phase)))
                                      : (float) std::sin (2.0 * std::numbers::pi * phase);
        float b = sine * ampEnvelope.next();
        if (i >= closeStart)
            b *= release.next();
        const float w = noise.next();
        const float y = clickFilter.process (w);
        const float clickSignal = k.click * (w - y) * clickEnvelope.next();
        body[i] = softClip (k.drive * (b + clickSignal)) / norm;
    }
    return body;
}

} // namespace

std::vector<float> makeKick (Rng& rng, float sampleRate, int style, float bright, int version)
{
    const bool raw = style == rawKitStyle;

    KickParameters k {};
    k.ringsOut = ringsOut (version);
    k.len = rng.range (0.45f, 0.75f);
    k.endHz = rng.range (41.0f, 50.0f);
    const float startRatio = rng.range (3.0f, 6.0f);
    k.pitchDecay = rng.range (0.018f, 0.045f);
    k.ampDecay = k.len * rng.range (0.28f, 0.42f);
    k.drive = raw ? rng.range (2.5f, 4.5f) : rng.range (1.0f, 2.5f);
    k.click = (1.0f + 0.5f * bright) * rng.range (0.1f, 0.35f);
    if (raw)
        k.click *= 1.6f;
    NoiseSource noise (rng);
    k.tailLevel = style == dubKitStyle ? rng.range (0.45f, 0.75f)
                : style == hypnoticKitStyle ? rng.range (0.2f, 0.45f)
                : raw ? rng.range (0.35f, 0.65f)
                      : rng.range (0.3f, 0.6f);
    const float roomSeconds = rng.range (0.75f, 1.05f);
    const auto tailLen = samplesFor (sampleRate, k.ringsOut ? roomLengthFactor * roomSeconds : roomSeconds);

    struct Reflection
    {
        std::size_t delay;
        float gain;
    };
    std::array<Reflection, numReflections> reflections {};
    for (auto& r : reflections)
    {
        r.delay = samplesFor (sampleRate, 0.012f * std::pow (37.5f, (float) rng.uniform())); // 12 ms … 450 ms
        r.gain = rng.range (0.3f, 1.0f) * std::exp (-(float) r.delay / (0.35f * sampleRate));
        if (! rng.chance (0.5))
            r.gain = -r.gain;
    }
    k.tailCut = rng.range (85.0f, 130.0f);

    if (raw)
    {
        k.pitchDecay *= 0.7f;
        k.ampDecay *= 0.75f;
        k.endHz = 52.0f + 8.0f * (k.endHz - 41.0f) / 9.0f;
        k.startHz = 4.5f * k.endHz;
        k.tailCut *= 1.6f;
        k.tailLevel = k.tailLevel - 0.35f + 0.6f;
    }
    else
    {
        k.startHz = k.endHz * startRatio;
    }

    const auto body = makeBody (k, noise, sampleRate);
    const auto n = body.size();

    // The room: delayed copies of the hit, darkened by two one-pole low-passes.
    std::vector<float> tail (tailLen);
    for (const auto& r : reflections)
        for (std::size_t j = 0; j < n && r.delay + j < tailLen; ++j)
            tail[r.delay + j] += r.gain * body[j];

    const auto tailGains = OnePoleGains::atCorner (k.tailCut, sampleRate);
    OnePole<> first { tailGains }, second { tailGains };
    float peak = 1e-6f;
    for (auto& x : tail)
    {
        x = second.process (first.process (x));
        peak = std::max (peak, std::abs (x));
    }

    const auto total = std::max (n, tailLen);
    std::vector<float> out (total);
    Decay tailDecay (k.ringsOut ? (double) (roomDecayShare * roomSeconds) : tailDecayTime, sampleRate);
    for (std::size_t i = 0; i < total; ++i)
    {
        float x = i < n ? body[i] : 0.0f;
        if (i < tailLen)
        {
            const float t = (float) i / sampleRate;
            x += k.tailLevel * 0.5f * softClip (2.2f * tail[i] / peak) * std::min (t / tailFadeIn, 1.0f) * tailDecay.next();
        }
        out[i] = x;
    }

    if (k.ringsOut)
        return out; // rendered until it has died away; the kit shapes its edges

    // Ends on exactly zero so the one-shot never clicks when it is cut.
    const auto fade = std::min (total, endFade);
    for (std::size_t j = 0; j < fade; ++j)
        out[total - 1 - j] *= (float) j / (float) endFade;
    return out;
}

} // namespace kivo
