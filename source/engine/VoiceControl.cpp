#include "Voice.h"

#include "OnePole.h"
#include "Sine.h"

#include <algorithm>
#include <cmath>
#include <limits>

// What a voice does every `controlInterval` samples: the slow part of the sound (glide, LFO, the
// modulation matrix) turned into what the samples read (frequencies, table levels, filter settings).
namespace kivo
{
namespace
{
constexpr float lastVowel = 3.999f;
constexpr float fmThreshold = 0.001f;
/** The modulator's steps beyond the top harmonic that the FM table leaves room for (render version 2).
    Two are enough at the depths sounds use: with fmAmt 1 at ratio 3.5, what folds back at note 96 falls
    from -35 to -104 dB of the whole (bench/README.md, "Aliasing of the colour stages"). */
constexpr int fmSidebands = 2;

/** Formant centre frequencies of the vowels a, e, i, o, u. */
constexpr std::array<float, 5> formant1Hz { 800.0f, 400.0f, 300.0f, 450.0f, 330.0f };
constexpr std::array<float, 5> formant2Hz { 1200.0f, 2000.0f, 2300.0f, 800.0f, 900.0f };
constexpr float formant1Damping = 0.39279997f;
constexpr float formant2Damping = 0.33399993f;

enum ModSource : int { filterEnvSource = 0, lfoSource = 1, velocitySource = 2, randomSource = 3, numSources = 4 };
enum ModDestination : int { morphADest = 0, morphBDest = 1, cutoffDest = 2, pitchDest = 3, ampDest = 4, panDest = 5,
                            levelBDest = 6, numDestinations = 7 };

float noteFrequency (float pitch) { return 440.0f * std::exp2 ((pitch - 69.0f) / 12.0f); }

bool listensToLfo (const Patch& p)
{
    for (int i = 0; i < p.numMods; ++i)
    {
        const ModSlot& slot = p.mod[(std::size_t) i];
        if (slot.src == lfoSource && slot.dst >= 0 && slot.dst < numDestinations)
            return true;
    }
    return false;
}

} // namespace

void Voice::forgetControlCache()
{
    cachedPitch = cachedVowel = cachedOctaves = std::numeric_limits<float>::quiet_NaN();
    cachedWidening = std::numeric_limits<double>::quiet_NaN();
}

void Voice::updateControl()
{
    const Patch& p = runtime->patch;
    const float dt = (float) controlInterval / sampleRate;

    elapsed += dt;

    if (p.glide > glideThreshold)
        glided = onePoleStep (glided, (float) note, OnePoleGains::fromShare (std::min (3.0f * dt / p.glide, 1.0f)));
    else
        glided = (float) note;

    lfoPhase += dt * p.lfoRate;
    if (lfoPhase >= 1.0f)
    {
        lfoPhase -= 1.0f;
        lfoHold = std::sin (lfoHold * 91.7f + (float) note) + 0.5f * random;
    }
    // The LFO's output reaches the sound only through the vowel and the modulation slots.
    const bool vowelOn = p.vowelMix > 0.001f;
    const bool lfoHeard = vowelOn || listensToLfo (p);
    float fade = 0.0f;
    if (lfoHeard)
    {
        switch (p.lfoShape)
        {
            case 0:  lfoOut = sinTurns (lfoPhase); break;
            case 1:  lfoOut = std::abs (lfoPhase - 0.5f) * 4.0f - 1.0f; break;
            default: lfoOut = std::clamp (lfoHold, -1.0f, 1.0f); break;
        }
        fade = p.lfoDelay > 0.001f ? std::min (elapsed / p.lfoDelay, 1.0f) : 1.0f;
    }

    const std::array<float, numSources> source { filterEnv.level, lfoOut * fade, velocity, random };
    std::array<float, numDestinations> sum {};
    for (int i = 0; i < p.numMods; ++i)
    {
        const ModSlot& slot = p.mod[(std::size_t) i];
        if (slot.src >= 0 && slot.src < numSources && slot.dst >= 0 && slot.dst < numDestinations)
            sum[(std::size_t) slot.dst] += slot.amt * source[(std::size_t) slot.src];
    }

    morphA = std::clamp (p.wtPosA + sum[morphADest], 0.0f, 1.0f);
    morphB = std::clamp (p.wtPosB + sum[morphBDest], 0.0f, 1.0f);
    levelB = std::clamp (p.oscBLevel + sum[levelBDest], 0.0f, 1.0f);
    ampFactor = std::max (1.0f + sum[ampDest], 0.0f);
    pan = std::clamp (sum[panDest], -1.0f, 1.0f);

    float pitch = glided + sum[pitchDest];
    if (std::abs (p.pitchEnvAmt) > 0.01f)
        pitch += p.pitchEnvAmt * std::exp (-elapsed / p.pitchEnvDecay);

    // Pitch, vowel and cutoff often hold still for a whole note: their transcendental functions (and
    // the table levels) run only when the value they depend on moves.
    const bool pitchMoves = pitch != cachedPitch;
    if (pitchMoves)
    {
        cachedPitch = pitch;
        frequencyA = noteFrequency (pitch);
        frequencyB = noteFrequency (pitch + p.oscBSemi + p.oscBDetune / 100.0f);

        const int unison = std::clamp (p.unison, 1, maxUnison);
        for (std::size_t j = 0; j < (std::size_t) unison; ++j)
        {
            incrementA[j] = frequencyA * unisonRatio[j] / sampleRate;
            incrementB[j] = frequencyB * unisonRatio[j] / sampleRate;
        }

        subIncrement = (double) frequencyA * 0.5 / sampleRate;
        fmIncrement = (double) frequencyA * p.fmRatio / sampleRate;
        ringIncrement = (double) frequencyA * p.ringRatio / sampleRate;
        combDelay = std::clamp (sampleRate / (frequencyA * p.combRatio), 2.0f, (float) (combLength - 4));
        tableLevelB = chooseLevel (frequencyB, sampleRate, 1.0);
    }

    // The FM widens oscillator A's band only while its depth decays; from render version 2 the table
    // also leaves room for the sidebands beyond its top harmonic.
    const double fmWidening = 1.0 + (double) p.fmRatio * p.fmAmt * fmEnvelope * 0.6;
    const bool fmLeavesRoomForSidebands = playedRender (p.render) >= 2 && p.fmAmt > fmThreshold;
    if (pitchMoves || fmWidening != cachedWidening)
    {
        cachedWidening = fmWidening;
        tableLevelA = fmLeavesRoomForSidebands ? chooseLevelWithSidebands (frequencyA, sampleRate, fmWidening, p.fmRatio, fmSidebands)
                                               : chooseLevel (frequencyA, sampleRate, fmWidening);
    }
    readerA = makeReader (runtime->tableA, morphA, tableLevelA);
    readerB = makeReader (runtime->tableB, morphB, tableLevelB);

    // The formant filter only runs when mixed in; its coefficients matter nowhere else.
    if (vowelOn)
    {
        const float v = std::clamp (p.vowelA + (lfoOut * 0.5f + 0.5f) * (p.vowelB - p.vowelA), 0.0f, lastVowel);
        if (v != cachedVowel)
        {
            cachedVowel = v;
            const auto i = (std::size_t) v;
            const float r = v - (float) i;
            formant1.set (formant1Hz[i] + r * (formant1Hz[i + 1] - formant1Hz[i]), formant1Damping, sampleRate);
            formant2.set (formant2Hz[i] + r * (formant2Hz[i + 1] - formant2Hz[i]), formant2Damping, sampleRate);
        }
    }

    const float octaves = sum[cutoffDest] + (glided - 60.0f) * p.keytrack / 12.0f + filterEnv.level * p.filterEnvAmt
                          + (velocity - 0.7f) * p.velToFilter * 2.0f;
    if (octaves != cachedOctaves)
    {
        cachedOctaves = octaves;
        cutoff = p.cutoff * std::exp2 (octaves);
        mainFilter.set (cutoff, dampingFromResonance (p.reso), sampleRate);
    }
}

} // namespace kivo
