#include "Voice.h"

#include "OnePole.h"
#include "seed/Rng.h"

#include <algorithm>
#include <cmath>

namespace kivo
{
namespace
{
constexpr float noiseLowHz = 4000.0f;
} // namespace

Voice::Voice() : combL ((std::size_t) combLength, 0.0f), combR ((std::size_t) combLength, 0.0f) {}

void Voice::prepare (float rate)
{
    sampleRate = rate;
    ampEnv.sampleRate = rate;
    filterEnv.sampleRate = rate;
    noiseLowCoefficient = OnePoleGains::atCorner (noiseLowHz, rate).share;
    forgetControlCache();
}

void Voice::start (const PatchRuntime* newRuntime, int newNote, float newVelocity, std::uint64_t seed, float glideStart)
{
    runtime = newRuntime;
    note = newNote;
    velocity = newVelocity;
    retiring = false;   // a hand-over fade may have ended with the note, before the voice rendered again
    rising = false;
    const Patch& p = runtime->patch;
    const bool fellSilent = ampEnv.stage == Envelope::idle;

    // The draw order is part of the sound: the same seed must give the same note everywhere.
    Rng draws (seed);
    random = (float) (2.0 * draws.uniform() - 1.0);

    glided = (p.glide > glideThreshold && glideStart >= 0.0f) ? glideStart : (float) note;

    ampEnv.start (p.aA, p.aD, p.aS, p.aR);
    filterEnv.start (p.fA, p.fD, p.fS, p.fR);

    for (std::size_t j = 0; j < (std::size_t) maxUnison; ++j)
    {
        phaseA[j] = draws.uniform();
        phaseB[j] = draws.uniform();
    }
    const int unison = std::clamp (p.unison, 1, maxUnison);
    for (int j = 0; j < unison; ++j)
    {
        const float spread = unison == 1 ? 0.0f : 2.0f * (float) j / (float) (unison - 1) - 1.0f;
        unisonRatio[(std::size_t) j] = std::exp2 (spread * p.unisonDetune / 1200.0f);
    }
    subPhase = 0.0;

    lfoPhase = (float) draws.uniform();
    elapsed = 0.0f;

    // The first render version carries the noise filter, the sample-and-hold LFO and, on a voice
    // that fell silent, the filter envelope over from the voice's last note, where they stood when
    // the host's block ended: the same project bounced in other blocks sounded different. From
    // version 2 every note starts them as a fresh voice does (a stolen note still takes its filter
    // envelope from the fade it follows, which ends at the same sample in any blocks).
    if (playedRender (p.render) >= 2)
    {
        noiseLow = 0.0f;
        lfoHold = 0.0f;
        if (fellSilent)
            filterEnv.level = 0.0f;
    }
    noiseLevel = p.noiseLevel;
    noiseDecay = fallPerSample (std::max (p.noiseDecay, 0.002f), sampleRate);
    noiseLowCoefficient = OnePoleGains::atCorner (800.0f + 12000.0f * p.noiseColor, sampleRate).share;
    noiseState = seed | 1u;

    mainStates.clear();

    fmPhase = p.fmAmt > 0.001f ? draws.uniform() : 0.0;
    ringPhase = p.ringMix > 0.001f ? draws.uniform() : 0.0;
    fmEnvelope = 1.0f;
    fmCoefficient = fallPerSample (std::max (p.fmDecay, 0.003f), sampleRate);

    crushL = crushR = crushCounter = 0.0f;
    if (playedRender (p.render) >= 3)
    {
        // Each note starts its shapers' filters from silence, so what a note sounds like does not
        // depend on what its voice played before.
        foldHistory = {};
        driveHistory = {};
    }

    if (p.combMix > 0.001f)
    {
        std::fill (combL.begin(), combL.end(), 0.0f);
        std::fill (combR.begin(), combR.end(), 0.0f);
    }
    combWrite = 0;
    combDampL = combDampR = 0.0f;

    formants.clear();
    tick = 0;

    forgetControlCache();
    updateControl();
}

void Voice::steal (const PatchRuntime* newRuntime, int newNote, float newVelocity, std::uint64_t seed, float glideStart)
{
    if (ampEnv.stage == Envelope::idle)
    {
        // A note still waiting for its fade would otherwise replace this one 3 ms later.
        pending = false;
        start (newRuntime, newNote, newVelocity, seed, glideStart);
        return;
    }
    // A note carried into a new sound is already fading its old one out, like a hand-over fade.
    const bool fadingOut = retiring || (pending && pendingRiseStep > 0.0f);
    pending = true;
    pendingRelease = false;
    pendingRiseStep = 0.0f;
    pendingRuntime = newRuntime;
    pendingNote = newNote;
    pendingVelocity = newVelocity;
    pendingSeed = seed;
    pendingGlide = glideStart;
    const float stealStep = 1.0f / (sampleRate * stealFadeSeconds);
    if (fadingOut)
    {
        // Jumping back to full level would be the very click the hand-over fade avoids.
        retiring = false;
        fadeStep = std::max (fadeStep, stealStep);
        return;
    }
    if (rising)
    {
        rising = false;     // fades from the level its rise has reached
        fadeStep = stealStep;
        return;
    }
    fadeLevel = 1.0f;
    fadeStep = stealStep;
}

void Voice::carryOver (const PatchRuntime* newRuntime, int newNote, float newVelocity, std::uint64_t seed,
                       float glideStart, float seconds)
{
    const float step = 1.0f / (sampleRate * seconds);
    steal (newRuntime, newNote, newVelocity, seed, glideStart);
    if (pending)
    {
        pendingRiseStep = step;
        return;
    }
    rising = true;
    riseStep = step;
    fadeLevel = 0.0f;
}

void Voice::retire (float seconds)
{
    const float step = 1.0f / (sampleRate * seconds);
    if (pending)
    {
        pending = false;
        if (ampEnv.stage == Envelope::idle)
            return;
        retiring = true;
        fadeStep = std::max (fadeStep, step);
        return;
    }
    if (ampEnv.stage == Envelope::idle || retiring)
        return;
    retiring = true;
    fadeStep = step;
    if (rising)
    {
        // Going down from where the rise has got to: no jump, and no slope steeper than the fade's.
        rising = false;
        return;
    }
    fadeLevel = 1.0f;
}

void Voice::release()
{
    if (pending)
    {
        pendingRelease = true;
        return;
    }
    if (retiring)
        return;
    ampEnv.noteOff();
    filterEnv.noteOff();
}

void Voice::noteOff (int offNote)
{
    if (pending)
    {
        if (pendingNote == offNote)
            pendingRelease = true;
        return;
    }
    if (retiring)
        return;
    const int stage = ampEnv.stage;
    if (stage >= Envelope::attackStage && stage <= Envelope::sustainStage && note == offNote)
    {
        ampEnv.noteOff();
        filterEnv.noteOff();
    }
}

void Voice::forgetHistory()
{
    auto keptL = std::move (combL), keptR = std::move (combR);
    const float rate = sampleRate;
    *this = Voice (WithoutBuffers {});
    std::fill (keptL.begin(), keptL.end(), 0.0f);
    std::fill (keptR.begin(), keptR.end(), 0.0f);
    combL = std::move (keptL);
    combR = std::move (keptR);
    prepare (rate);
}

void Voice::silence()
{
    ampEnv.silence();
    pending = false;
    retiring = false;
    rising = false;
}

void Voice::applyPendingNote()
{
    pending = false;
    start (pendingRuntime, pendingNote, pendingVelocity, pendingSeed, pendingGlide);
    if (pendingRiseStep > 0.0f)
    {
        rising = true;
        riseStep = pendingRiseStep;
        fadeLevel = 0.0f;
        pendingRiseStep = 0.0f;
    }
    if (pendingRelease)
        release();
}

} // namespace kivo
