#include "Voice.h"

#include "Sine.h"
#include "SoftClip.h"

#include <cmath>
#include <type_traits>

namespace kivo
{
namespace
{
constexpr float stageThreshold = 0.001f;
constexpr float noiseThreshold = 0.00001f;
constexpr float halfPi = 1.5707963f;
constexpr float inverseTwoPi = 1.0f / 6.2831853f;
constexpr float combDamping = 0.55f;
constexpr float fmFloor = 0.12f;
constexpr float formant2Weight = 0.7f;
constexpr float formantGain = 1.6f;

/** The fractional part of a phase moved by an FM offset. The offset stays within ±1 cycle, so one
    step either way suffices; `floor` remains for phases beyond that, which only frequencies above the
    sample rate produce. */
inline double wrapOffsetPhase (double x)
{
    double c = x < 0.0 ? x + 1.0 : x;
    c = c >= 1.0 ? c - 1.0 : c;
    if (c < 0.0 || c >= 1.0)
        c = x - std::floor (x);
    return c;
}

/** The lookup rule over a run of cycle phases: `out` = value, or `out` += level × value. */
inline void readTable (const WaveReader& reader, const double* cycle, float* out, int n, bool add, float level = 1.0f)
{
    std::array<int, Voice::controlInterval> index;
    std::array<float, Voice::controlInterval> fraction;
    for (int s = 0; s < n; ++s)
    {
        const double position = cycle[s] * cycleLength;
        const int whole = (int) position;
        fraction[(std::size_t) s] = (float) (position - whole);
        index[(std::size_t) s] = whole & (cycleLength - 1);
    }
    const float* t1 = reader.first;
    const float* t2 = reader.second;
    const float mix = reader.mix;
    const auto run = [&] (auto twoFrames, auto adding)
    {
        for (int s = 0; s < n; ++s)
        {
            const int i = index[(std::size_t) s];
            const float fr = fraction[(std::size_t) s];
            float v = t1[i] + (t1[i + 1] - t1[i]) * fr;
            if constexpr (decltype (twoFrames)::value)
            {
                const float w = t2[i] + (t2[i + 1] - t2[i]) * fr;
                v = v + (w - v) * mix;
            }
            if constexpr (decltype (adding)::value)
                out[s] += level * v;
            else
                out[s] = v;
        }
    };
    // With no weight on the second frame its read is skipped, which changes nothing.
    using Yes = std::true_type;
    using No = std::false_type;
    if (mix != 0.0f)
        add ? run (Yes {}, Yes {}) : run (Yes {}, No {});
    else
        add ? run (No {}, Yes {}) : run (No {}, No {});
}

inline void advance (double& phase, double increment)
{
    phase += increment;
    if (phase >= 1.0)
        phase -= 1.0;
}
} // namespace

// The voice runs in chunks that end where the control-rate update falls, so coefficients are constant
// inside a chunk and every stage runs as its own short loop over it. Each stage still sees its samples
// in order and does the same arithmetic, so the output equals a sample-by-sample run of all stages.
void Voice::render (float* left, float* right, int n)
{
    if (runtime == nullptr)
        return;
    if (ampEnv.stage == Envelope::idle)
    {
        retiring = false;   // the note ended on its own before its hand-over fade did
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

    const float fmVelocity = velocity * 0.5f + 0.5f;
    const float foldGain = (velocity * 0.4f + 0.6f) * p.foldAmt * 4.0f + 1.0f;
    const float crushLimit = p.crushAmt * 10.0f + 1.0f;
    std::array<float, maxUnison> gainL {}, gainR {};
    for (int j = 0; j < unison; ++j)
    {
        const float spread = unison == 1 ? 0.0f : (2.0f * (float) j / (float) (unison - 1) - 1.0f) * p.unisonWidth;
        gainL[(std::size_t) j] = (1.0f - spread) * 0.5f;
        gainR[(std::size_t) j] = (1.0f + spread) * 0.5f;
    }

    std::array<float, controlInterval> L, R, gain, offset;

    for (int start = 0; start < n;)
    {
        int length = 0;
        if (tick >= controlInterval - 1)
        {
            updateControl();
            length = std::min (controlInterval, n - start);
            tick = length - 1;
        }
        else
        {
            length = std::min (controlInterval - 1 - tick, n - start);
            tick += length;
        }

        // Envelopes and the steal or hand-over fade first: they do not depend on the audio, and they
        // tell where a fade ends, the last sample this call computes.
        int count = length;
        bool fadeEnds = false;
        const bool fading = pending || retiring;
        const auto holding = [] (const Envelope& e) { return e.stage == Envelope::sustainStage || e.stage == Envelope::idle; };
        if (! fading && holding (ampEnv) && holding (filterEnv))
        {
            // Both envelopes hold their levels: stepping them would change nothing.
            std::fill_n (gain.begin(), length, velocityFactor * ampEnv.level * ampFactor);
        }
        else for (int s = 0; s < length; ++s)
        {
            ampEnv.step();
            filterEnv.step();
            float g = velocityFactor * ampEnv.level * ampFactor;
            if (fading)
            {
                fadeLevel -= fadeStep;
                if (fadeLevel <= 0.0f)
                {
                    count = s + 1;
                    fadeEnds = true;
                    break;
                }
                g *= fadeLevel;
            }
            gain[(std::size_t) s] = g;
        }

        if (fmOn)
        {
            std::array<float, controlInterval> turns, depth;
            for (int s = 0; s < count; ++s)
            {
                turns[(std::size_t) s] = (float) fmPhase;
                depth[(std::size_t) s] = p.fmAmt * fmEnvelope;
                advance (fmPhase, fmIncrement);
                fmEnvelope = fmEnvelope * fmCoefficient + (1.0f - fmCoefficient) * fmFloor;
            }
            for (int s = 0; s < count; ++s)
                offset[(std::size_t) s] = depth[(std::size_t) s] * fmVelocity * 0.25f * sinTurns (turns[(std::size_t) s]);
        }

        std::fill_n (L.begin(), count, 0.0f);
        std::fill_n (R.begin(), count, 0.0f);
        const bool oscBOn = levelB > stageThreshold;
        const WaveReader a = readerA, b = readerB;
        const float bLevel = levelB;
        for (std::size_t j = 0; j < (std::size_t) unison; ++j)
        {
            // Phases first (a short serial recurrence), then table positions and reads, which are
            // independent from sample to sample: they vectorise or overlap in the processor.
            std::array<double, controlInterval> cycleA, cycleB;
            double phase1 = phaseA[j], phase2 = phaseB[j];
            const double inc1 = incrementA[j], inc2 = incrementB[j];
            for (int s = 0; s < count; ++s)
            {
                cycleA[(std::size_t) s] = fmOn ? wrapOffsetPhase (phase1 + offset[(std::size_t) s]) : phase1;
                advance (phase1, inc1);
            }
            for (int s = 0; s < count; ++s)
            {
                cycleB[(std::size_t) s] = phase2;
                advance (phase2, inc2);
            }
            phaseA[j] = phase1;
            phaseB[j] = phase2;

            std::array<float, controlInterval> value;
            readTable (a, cycleA.data(), value.data(), count, false);
            if (oscBOn)
                readTable (b, cycleB.data(), value.data(), count, true, bLevel);

            const float gl = gainL[j], gr = gainR[j];
            for (int s = 0; s < count; ++s)
            {
                L[(std::size_t) s] += value[(std::size_t) s] * gl;
                R[(std::size_t) s] += value[(std::size_t) s] * gr;
            }
        }
        for (int s = 0; s < count; ++s)
        {
            L[(std::size_t) s] *= unisonGain;
            R[(std::size_t) s] *= unisonGain;
        }

        if (subOn)
        {
            std::array<float, controlInterval> turns;
            for (int s = 0; s < count; ++s)
            {
                turns[(std::size_t) s] = (float) subPhase;
                advance (subPhase, subIncrement);
            }
            const bool sine = p.subShape == 0;
            for (int s = 0; s < count; ++s)
            {
                const float t = turns[(std::size_t) s];
                const float v = sine ? sinTurns (t) : std::abs (t - 0.5f) * 4.0f - 1.0f;
                L[(std::size_t) s] += p.subLevel * v;
                R[(std::size_t) s] += p.subLevel * v;
            }
        }

        for (int s = 0; s < count && noiseLevel > noiseThreshold; ++s)
        {
            noiseState ^= noiseState << 13;
            noiseState ^= noiseState >> 7;
            noiseState ^= noiseState << 17;
            const float white = (float) (noiseState >> 40) * 0x1.0p-23f - 1.0f;
            noiseLow += (white - noiseLow) * noiseLowCoefficient;
            L[(std::size_t) s] += 2.0f * noiseLevel * noiseLow;
            R[(std::size_t) s] += 2.0f * noiseLevel * noiseLow;
            noiseLevel *= noiseDecay;
        }

        if (foldOn)
        {
            // sin (x g π/2), the angle in turns.
            for (int s = 0; s < count; ++s)
            {
                L[(std::size_t) s] = sinTurns (L[(std::size_t) s] * foldGain * halfPi * inverseTwoPi);
                R[(std::size_t) s] = sinTurns (R[(std::size_t) s] * foldGain * halfPi * inverseTwoPi);
            }
        }

        if (ringOn)
        {
            std::array<float, controlInterval> turns;
            for (int s = 0; s < count; ++s)
            {
                turns[(std::size_t) s] = (float) ringPhase;
                advance (ringPhase, ringIncrement);
            }
            for (int s = 0; s < count; ++s)
            {
                const float m = (1.0f - p.ringMix) + p.ringMix * sinTurns (turns[(std::size_t) s]);
                L[(std::size_t) s] *= m;
                R[(std::size_t) s] *= m;
            }
        }

        if (crushOn)
        {
            for (int s = 0; s < count; ++s)
            {
                crushCounter += 1.0f;
                if (crushCounter < crushLimit)
                {
                    L[(std::size_t) s] = crushL;
                    R[(std::size_t) s] = crushR;
                }
                else
                {
                    crushCounter = 0.0f;
                    crushL = L[(std::size_t) s];
                    crushR = R[(std::size_t) s];
                }
            }
        }

        if (driveOn)
        {
            for (int s = 0; s < count; ++s)
            {
                L[(std::size_t) s] = softClip (L[(std::size_t) s] * drive) / driveNormaliser;
                R[(std::size_t) s] = softClip (R[(std::size_t) s] * drive) / driveNormaliser;
            }
        }

        {
            // Both channels share the coefficients: one vector step serves left and right.
            using Lanes = SvfBank::Lanes;
            const SvfCoefficients& m = mainFilter;
            const SvfBank::Coefficients c { Lanes {} + m.k, Lanes {} + m.a1, Lanes {} + m.a2, Lanes {} + m.a3 };
            SvfBank bank = mainStates;
            const auto run = [&] (auto type)
            {
                for (int s = 0; s < count; ++s)
                {
                    const Lanes x { L[(std::size_t) s], R[(std::size_t) s], 0.0f, 0.0f };
                    const auto out = bank.step (x, c);
                    Lanes y;
                    if constexpr (decltype (type)::value == 0)
                        y = out.low;
                    else if constexpr (decltype (type)::value == 1)
                        y = c.k * out.band;
                    else
                        y = x - c.k * out.band - out.low;
                    L[(std::size_t) s] = y[0];
                    R[(std::size_t) s] = y[1];
                }
            };
            switch (p.filterType)
            {
                case 0:  run (std::integral_constant<int, 0> {}); break;
                case 1:  run (std::integral_constant<int, 1> {}); break;
                default: run (std::integral_constant<int, 2> {}); break;
            }
            mainStates = bank;
        }

        if (vowelOn)
        {
            using Lanes = SvfBank::Lanes;
            const SvfBank::Coefficients c {
                Lanes { formant1.k, formant2.k, formant1.k, formant2.k },
                Lanes { formant1.a1, formant2.a1, formant1.a1, formant2.a1 },
                Lanes { formant1.a2, formant2.a2, formant1.a2, formant2.a2 },
                Lanes { formant1.a3, formant2.a3, formant1.a3, formant2.a3 } };
            const Lanes weight { 1.0f, formant2Weight, 1.0f, formant2Weight };
            SvfBank bank = formants;
            const float mix = p.vowelMix;
            for (int s = 0; s < count; ++s)
            {
                const float xl = L[(std::size_t) s], xr = R[(std::size_t) s];
                const Lanes weighted = c.k * bank.stepBand (Lanes { xl, xl, xr, xr }, c) * weight;
                const float yl = (weighted[0] + weighted[1]) * formantGain;
                const float yr = (weighted[2] + weighted[3]) * formantGain;
                L[(std::size_t) s] = xl + mix * (yl - xl);
                R[(std::size_t) s] = xr + mix * (yr - xr);
            }
            formants = bank;
        }

        if (combOn)
        {
            float* bufL = combL.data();
            float* bufR = combR.data();
            float dampL = combDampL, dampR = combDampR;
            int write = combWrite;
            for (int s = 0; s < count; ++s)
            {
                float r = (float) write - combDelay;
                if (r < 0.0f)
                    r += (float) combLength;
                const int j = (int) r;
                const int j2 = (j + 1) & (combLength - 1);
                const float f = r - (float) j;
                const float tapL = bufL[j] + f * (bufL[j2] - bufL[j]);
                const float tapR = bufR[j] + f * (bufR[j2] - bufR[j]);
                dampL += (tapL - dampL) * combDamping;
                dampR += (tapR - dampR) * combDamping;
                const float xl = L[(std::size_t) s], xr = R[(std::size_t) s];
                bufL[write] = softClip (xl + p.combFb * dampL);
                bufR[write] = softClip (xr + p.combFb * dampR);
                L[(std::size_t) s] = xl + p.combMix * (tapL - xl);
                R[(std::size_t) s] = xr + p.combMix * (tapR - xr);
                write = (write + 1) & (combLength - 1);
            }
            combDampL = dampL;
            combDampR = dampR;
            combWrite = write;
        }

        const int audible = fadeEnds ? count - 1 : count;
        const float panL = 1.0f - pan, panR = 1.0f + pan;
        float* outL = left + start;
        float* outR = right + start;
        for (int s = 0; s < audible; ++s)
        {
            outL[s] += panL * L[(std::size_t) s] * gain[(std::size_t) s];
            outR[s] += panR * R[(std::size_t) s] * gain[(std::size_t) s];
        }

        if (fadeEnds)
        {
            if (pending)
            {
                applyPendingNote();
                return;     // the new note sounds from the next call on
            }
            silence();      // a hand-over fade: the old sound is gone
            ++age;
            return;
        }
        start += length;
    }
    ++age;
}

} // namespace kivo
