#pragma once

#include "Envelope.h"
#include "PatchRuntime.h"
#include "StateVariableFilter.h"
#include "TwiceRate.h"
#include "Wavetable.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kivo
{

template <int W, typename Lanes>
struct VoiceLanes;

/** One note of the current patch: oscillators with unison, FM and sub, a noise burst, the colour
    stages, the filters, two envelopes and the modulation matrix. Reads its patch through a plain
    pointer to a runtime that the `Synth` keeps alive. Nothing here allocates after construction. */
class Voice
{
public:
    static constexpr int maxUnison = 5;
    static constexpr int combLength = 4096;
    /** Samples between control-rate updates. */
    static constexpr int controlInterval = 16;
    /** A stolen voice fades out linearly over this time before its new note starts. */
    static constexpr float stealFadeSeconds = 0.003f;
    /** When a new sound takes over, a sounding voice fades out linearly over this time, still with
        the runtime it started with. 10 ms is short enough that the old sound is gone before a player
        hears it linger and long enough that the fade's slope stays far below a held note's own
        sample-to-sample steps (a full-scale note falls by 1/480 per sample at 48 kHz). */
    static constexpr float handOverFadeSeconds = 0.01f;

    /** Zeroes the two comb buffers; the only allocation a voice makes. */
    Voice();

    void prepare (float sampleRate);

    /** Starts the note at once. `glideStart` is the pitch to glide from, negative for none. */
    void start (const PatchRuntime* runtime, int note, float velocity, std::uint64_t seed, float glideStart);

    /** Starts at once on an idle voice; otherwise fades the sounding note out over 3 ms first. A
        voice that is already fading for a hand-over continues from its current fade level, at the
        steeper of the two slopes, so that the new note never waits longer than 3 ms. */
    void steal (const PatchRuntime* runtime, int note, float velocity, std::uint64_t seed, float glideStart);

    /** A held note carried into a new sound: on an idle voice it starts at once and rises linearly
        from silence over `seconds`; on a sounding voice it waits for that voice's fade as `steal`
        does, then starts and rises the same way. */
    void carryOver (const PatchRuntime* runtime, int note, float velocity, std::uint64_t seed, float glideStart,
                    float seconds);

    /** A new sound has taken over: a sounding voice fades out linearly over `seconds` with its own
        runtime and then falls idle (the synth starts a held note again on a voice of its own). A
        note waiting for a steal fade whose key is already up belonged to the old sound too: it is
        dropped, and the fade already under way goes on at the steeper slope. A voice still rising
        fades from where its rise has got to. An idle voice stays idle. */
    void retire (float seconds);

    /** The note waiting for this voice's steal fade will start with `next`: it was pressed for the
        old sound and never sounded, so it plays the new one. */
    void redirectPendingNote (const PatchRuntime* next) { pendingRuntime = next; }

    /** Releases both envelopes, or marks a pending note to be released as soon as it starts. A voice
        fading for a hand-over is already on its way out and is left as it is. */
    void release();

    /** Releases this voice if it holds `note`: marks it when the note is pending, otherwise releases
        the envelopes when the note is in attack, decay or sustain. Fading voices ignore it. */
    void noteOff (int note);

    /** Forces the voice idle at once: no release, no pending note, no fade. */
    void silence();

    /** Idle, and as a new voice: what earlier notes leave to the next one (the sample-and-hold LFO,
        the noise filter, the age the voice is chosen by) is forgotten. Never allocates. */
    void forgetHistory();

    /** The control-rate update: glide, LFO, modulation matrix, frequencies, levels, filters. */
    void updateControl();

    /** Adds n samples of this voice into the two mix buffers. */
    void render (float* left, float* right, int n);

    /** What a render call does first: starts a note that waited for an ended voice and says whether
        the voice sounds in this call. `render` and `renderVoices` call it. */
    bool beginRender();

    /** The next chunk of a render call, up to the next control update and never beyond `remaining`
        samples: runs the control update when it is due, steps both envelopes and the steal or hand-over
        fade, and writes the amplitude of each sample into `gain`, or, when it holds through the
        chunk, only into `steadyGain`. `count` is the samples the voice computes, fewer than `length`
        when the fade ends inside, and then the last one is silent. */
    struct Chunk
    {
        int length = 0, count = 0;
        bool fadeEnds = false;
        bool steady = false;
        float steadyGain = 0.0f;
    };
    Chunk planChunk (int remaining, float* gain);

    /** After the chunk whose fade ended: the waiting note starts (it sounds from the next call on) or,
        after a hand-over, the voice falls silent. */
    void finishFade();

    /** The samples a render call may take before this voice's waiting note should start: up to and
        including the last, silent sample of its fade, when the note plays in render version 2 or
        later; `limit` when no note waits, the fade ends later, or the note plays in version 1 (whose
        waiting notes start with the next call, wherever the host cut its blocks). */
    int samplesUntilWaitingNote (int limit) const;

    /** A render call that went to its end. */
    void endRender() { ++age; }

    /** The runtime of the note that sounds, if any. */
    const PatchRuntime* playing() const { return runtime; }
    bool isBusy() const { return ampEnv.stage != Envelope::idle || pending; }
    bool isPending() const { return pending; }
    /** Fading out after a hand-over, with no note waiting. */
    bool isRetiring() const { return retiring; }
    /** How far a steal or hand-over fade still has to go: 1 at its start, 0 at its end. */
    float fadeRemaining() const { return fadeLevel; }
    /** Whether rendering this voice may still read `r`: the runtime of the sound it plays, or of the
        note it is about to start. Idle voices read none. */
    bool reads (const PatchRuntime* r) const
    {
        return r != nullptr && ((ampEnv.stage != Envelope::idle && runtime == r) || (pending && pendingRuntime == r));
    }
    bool isReleasing() const { return ampEnv.stage == Envelope::releaseStage; }
    /** Whether the player still holds this voice's key: its note, or the note waiting for its steal
        fade, has had no note-off and has not ended. A voice fading for a hand-over has passed its key on. */
    bool keyHeld() const
    {
        if (pending)
            return ! pendingRelease;
        return ! retiring && ampEnv.stage >= Envelope::attackStage && ampEnv.stage <= Envelope::sustainStage;
    }
    /** The pending note while a steal is fading, the current note otherwise. */
    int heldNote() const { return pending ? pendingNote : note; }
    int getAge() const { return age; }
    float noteVelocity() const { return velocity; }
    void resetAge() { age = 0; }

    const Envelope& amplitudeEnvelope() const { return ampEnv; }
    const Envelope& filterEnvelope() const { return filterEnv; }
    float glidedPitch() const { return glided; }
    float cutoffHz() const { return cutoff; }
    float noteRandom() const { return random; }

private:
    template <int W, typename Lanes>
    friend struct VoiceLanes;
    friend struct VoicePatchConstants;

    /** Below this glide time (seconds) a note starts at its own pitch and never slides. */
    static constexpr float glideThreshold = 0.001f;

    /** A voice without comb buffers, for `forgetHistory` to hand its own to. */
    struct WithoutBuffers {};
    explicit Voice (WithoutBuffers) {}

    void applyPendingNote();
    /** Makes the next control update recompute everything (new note, new sample rate). */
    void forgetControlCache();

    // Note
    float sampleRate = 48000.0f;
    const PatchRuntime* runtime = nullptr;
    int note = 60;
    float velocity = 1.0f;
    float random = 0.0f;
    float glided = 60.0f;
    int age = 0;

    Envelope ampEnv, filterEnv;

    // Control state
    int tick = 0;
    float elapsed = 0.0f;
    float lfoPhase = 0.0f, lfoHold = 0.0f;
    float lfoOut = 0.0f;    // computed only where the patch listens to the LFO
    float morphA = 0.0f, morphB = 0.0f, levelB = 0.0f;
    float ampFactor = 1.0f, pan = 0.0f;
    float cutoff = 1000.0f;
    float frequencyA = 440.0f, frequencyB = 440.0f;
    float cachedPitch = 0.0f, cachedVowel = 0.0f, cachedOctaves = 0.0f;   // NaN: recompute
    double cachedWidening = 0.0;

    // Oscillators
    std::array<double, maxUnison> phaseA {}, phaseB {}, incrementA {}, incrementB {};
    std::array<float, maxUnison> unisonRatio {};     // fixed for the note: patch detune and spread only
    double subPhase = 0.0, subIncrement = 0.0;
    double fmPhase = 0.0, fmIncrement = 0.0;
    float fmEnvelope = 0.0f, fmCoefficient = 0.0f;
    double ringPhase = 0.0, ringIncrement = 0.0;
    int tableLevelA = 0, tableLevelB = 0;
    WaveReader readerA, readerB;

    // Filters
    SvfCoefficients mainFilter, formant1, formant2;
    SvfBank mainStates;    // lanes: left, right (the other two unused)
    SvfBank formants;      // lanes: left first formant, left second, right first, right second

    // Noise
    float noiseLevel = 0.0f, noiseDecay = 0.0f;
    std::uint64_t noiseState = 1;
    float noiseLow = 0.0f, noiseLowCoefficient = 0.5f;

    // Crusher
    float crushL = 0.0f, crushR = 0.0f, crushCounter = 0.0f;

    // The wave folder and the pre-filter drive at twice the rate (render version 3), left and right
    std::array<TwiceRateHistory, 2> foldHistory {}, driveHistory {};

    // Comb
    std::vector<float> combL, combR;
    int combWrite = 0;
    float combDelay = 100.0f;
    float combDampL = 0.0f, combDampR = 0.0f;

    // Steal and hand-over fades; while `rising`, `fadeLevel` climbs by `riseStep` to full level
    bool retiring = false, rising = false;
    float riseStep = 0.0f;
    bool pending = false, pendingRelease = false;
    float pendingRiseStep = 0.0f;    // above 0: the pending note rises from silence when it starts
    const PatchRuntime* pendingRuntime = nullptr;
    int pendingNote = 60;
    float pendingVelocity = 1.0f;
    std::uint64_t pendingSeed = 0;
    float pendingGlide = -1.0f;
    float fadeLevel = 1.0f, fadeStep = 0.0f;
};

} // namespace kivo
