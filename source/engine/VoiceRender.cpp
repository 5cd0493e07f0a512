#include "Voice.h"

#include "Sine.h"
#include "SoftClip.h"

#include <cmath>

namespace kivo
{
namespace
{
constexpr float stageThreshold = 0.001f;
constexpr float noiseThreshold = 0.00001f;
constexpr float halfPi = 1.5707963f;
constexpr float combDamping = 0.55f;
constexpr float fmFloor = 0.12f;
constexpr float formant2Weight = 0.7f;
constexpr float formantGain = 1.6f;

/** The fractional part, for phases that FM can push outside [0, 1). */
inline double wrapPhase (double x) { return x - std::floor (x); }

inline void advance (double& phase, double increment)
{
    phase += increment;
    if (phase >= 1.0)
        phase -= 1.0;
}
} // namespace

void Voice::render (float* left, float* right, int n)
{
    if (runtime == nullptr)
        return;
    if (ampEnv.stage == Envelope::idle)
    {
        if (! pending)
            return;
        applyPendingNote();
    }

    const Patch& p = runtime->patch;
    const int unison = std::clamp (p.unison, 1, maxUnison);
    const float unisonGain = 1.4f / std::sqrt ((float) unison);
    const float velocityFactor = (1.0f - p.velToAmp) + velocity * p.velToAmp;
    const float drive = p.preDrive * 4.0f + 1.0f;
    const float driveNormaliser = softClip (drive);

    const bool fmOn = p.fmAmt > stageThreshold;
    const bool subOn = p.subLevel > stageThreshold;
    const bool foldOn = p.foldAmt > stageThreshold;
    const bool ringOn = p.ringMix > stageThreshold;
    const bool crushOn = p.crushAmt > stageThreshold;
    const bool driveOn = p.preDrive > stageThreshold;
    const bool vowelOn = p.vowelMix > stageThreshold;
    const bool combOn = p.combMix > stageThreshold;

    const float fmDepth = p.fmAmt * (velocity * 0.5f + 0.5f) * 0.25f;
    const float foldGain = ((velocity * 0.4f + 0.6f) * p.foldAmt * 4.0f + 1.0f) * halfPi;
    const float crushLimit = p.crushAmt * 10.0f + 1.0f;
    const std::array<float, maxUnison> spread = [&]
    {
        std::array<float, maxUnison> s {};
        for (int j = 0; j < unison && unison > 1; ++j)
            s[(std::size_t) j] = (2.0f * (float) j / (float) (unison - 1) - 1.0f) * p.unisonWidth;
        return s;
    }();

    for (int i = 0; i < n; ++i)
    {
        if (tick++ >= controlInterval - 1)
        {
            tick = 0;
            updateControl();
        }

        double offset = 0.0;
        if (fmOn)
        {
            offset = fmDepth * fmEnvelope * sinTurns ((float) fmPhase);
            advance (fmPhase, fmIncrement);
            fmEnvelope = fmEnvelope * fmCoefficient + (1.0f - fmCoefficient) * fmFloor;
        }

        float L = 0.0f, R = 0.0f;
        const bool oscBOn = levelB > stageThreshold;
        for (int j = 0; j < unison; ++j)
        {
            const auto u = (std::size_t) j;
            const double c = fmOn ? wrapPhase (phaseA[u] + offset) : phaseA[u];
            float s = readWave (readerA, c * cycleLength);
            if (oscBOn)
                s += levelB * readWave (readerB, phaseB[u] * cycleLength);
            L += s * (1.0f - spread[u]) * 0.5f;
            R += s * (1.0f + spread[u]) * 0.5f;
            advance (phaseA[u], incrementA[u]);
            advance (phaseB[u], incrementB[u]);
        }
        L *= unisonGain;
        R *= unisonGain;

        if (subOn)
        {
            const float v = p.subShape == 0 ? sinTurns ((float) subPhase) : std::abs ((float) subPhase - 0.5f) * 4.0f - 1.0f;
            L += p.subLevel * v;
            R += p.subLevel * v;
            advance (subPhase, subIncrement);
        }

        if (noiseLevel > noiseThreshold)
        {
            noiseState ^= noiseState << 13;
            noiseState ^= noiseState >> 7;
            noiseState ^= noiseState << 17;
            const float white = (float) (noiseState >> 40) * 0x1.0p-23f - 1.0f;
            noiseLow += (white - noiseLow) * noiseLowCoefficient;
            L += 2.0f * noiseLevel * noiseLow;
            R += 2.0f * noiseLevel * noiseLow;
            noiseLevel *= noiseDecay;
        }

        if (foldOn)
        {
            // sin (x g π/2) with the angle expressed in turns.
            L = sinTurns (L * foldGain * (1.0f / 6.2831853f));
            R = sinTurns (R * foldGain * (1.0f / 6.2831853f));
        }

        if (ringOn)
        {
            const float m = (1.0f - p.ringMix) + p.ringMix * sinTurns ((float) ringPhase);
            advance (ringPhase, ringIncrement);
            L *= m;
            R *= m;
        }

        if (crushOn)
        {
            crushCounter += 1.0f;
            if (crushCounter < crushLimit)
            {
                L = crushL;
                R = crushR;
            }
            else
            {
                crushCounter = 0.0f;
                crushL = L;
                crushR = R;
            }
        }

        if (driveOn)
        {
            L = softClip (L * drive) / driveNormaliser;
            R = softClip (R * drive) / driveNormaliser;
        }

        {
            const float xL = L, xR = R;
            const auto outL = mainL.step (xL, mainFilter);
            const auto outR = mainR.step (xR, mainFilter);
            switch (p.filterType)
            {
                case 0:  L = outL.low; R = outR.low; break;
                case 1:  L = mainFilter.k * outL.band; R = mainFilter.k * outR.band; break;
                default: L = xL - mainFilter.k * outL.band - outL.low; R = xR - mainFilter.k * outR.band - outR.low; break;
            }
        }

        if (vowelOn)
        {
            const auto formants = [&] (float x, SvfState& first, SvfState& second)
            {
                const float y = (formant1.k * first.step (x, formant1).band
                                 + formant2.k * second.step (x, formant2).band * formant2Weight) * formantGain;
                return x + p.vowelMix * (y - x);
            };
            L = formants (L, formant1L, formant2L);
            R = formants (R, formant1R, formant2R);
        }

        if (combOn)
        {
            float r = (float) combWrite - combDelay;
            if (r < 0.0f)
                r += (float) combLength;
            const int j = (int) r;
            const int j2 = (j + 1) & (combLength - 1);
            const float f = r - (float) j;
            const auto comb = [&] (float x, std::vector<float>& buffer, float& damp)
            {
                const float tap = buffer[(std::size_t) j] + f * (buffer[(std::size_t) j2] - buffer[(std::size_t) j]);
                damp += (tap - damp) * combDamping;
                buffer[(std::size_t) combWrite] = softClip (x + p.combFb * damp);
                return x + p.combMix * (tap - x);
            };
            L = comb (L, combL, combDampL);
            R = comb (R, combR, combDampR);
            combWrite = (combWrite + 1) & (combLength - 1);
        }

        ampEnv.step();
        filterEnv.step();

        float gain = velocityFactor * ampEnv.level * ampFactor;

        if (pending)
        {
            fadeLevel -= fadeStep;
            if (fadeLevel <= 0.0f)
            {
                applyPendingNote();
                return;     // the new note sounds from the next call on
            }
            gain *= fadeLevel;
        }

        left[i] += (1.0f - pan) * L * gain;
        right[i] += (1.0f + pan) * R * gain;
    }
    ++age;
}

} // namespace kivo
