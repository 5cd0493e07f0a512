#pragma once

#include "MasterChain.h"
#include "PatchRuntime.h"
#include "Voice.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kivo
{

/** The polyphonic engine: sixteen voices, the master chain and the state that makes note assignment
    and per-note randomness reproducible.

    A new sound takes over without a click: voices that sound when `setRuntime` brings a new runtime
    fade out linearly over `Voice::handOverFadeSeconds` (10 ms) with the runtime they started with,
    while new notes already play the new one. The master chain keeps the old patch's settings while
    they fade and then glides to the new one's over the same time again (at once when nothing
    sounds), so the old voices fade through the chain they were heard through and the effect tails
    follow the new settings without a step. A note whose key is still down starts again in the new
    sound and rises over the same 10 ms while its old voice fades, so a held chord turns into the new
    sound without a gap; released notes fade with the old sound and do not come back. The sixteen
    voices are the whole budget: a new note takes an idle voice, else the fading voice closest to its
    end, else steals as before. The synth keeps each replaced runtime
    that its voices still read (at most `maxFadingRuntimes`) and drops its reference in `process` as
    soon as none does; an owner on a real-time thread keeps a reference of its own and releases it
    elsewhere once `uses` says the synth is done with it.

    Not thread-safe: one thread at a time. `prepare` allocates; `process`, `noteOn`, `noteOff`,
    `allNotesOff`, `setRuntime` and `reset` never allocate or lock (they free a runtime only if they
    dropped the last reference, which the plug-in avoids on the audio thread). */
class Synth
{
public:
    static constexpr int numVoices = 16;
    /** Replaced runtimes whose voices may fade at the same time. A hand-over beyond this many silences
        at once the voices of the oldest one; the plug-in never hands over that fast. */
    static constexpr int maxFadingRuntimes = 4;

    Synth();

    /** Sizes every buffer for the sample rate. Call before the first `process` and on rate changes. */
    void prepare (float sampleRate);

    /** Plays `runtime` from now on. Sounding voices fade out with the runtime they started with,
        notes still held start again with the new one, rising as the old ones fade, and the master
        settings glide to the new patch's; effect tails ring on. The first runtime of a
        synth takes over at once, the same runtime again changes nothing, and empty silences every
        voice at once and makes the synth silent. */
    void setRuntime (std::shared_ptr<const PatchRuntime> runtime);

    /** Whether the synth may still read `r`: it is the current runtime, a voice reads it, or the synth
        still holds it for its fading voices. Once false for a replaced runtime it stays false. */
    bool uses (const PatchRuntime* r) const;

    /** Ignored without a runtime. Same note: reuses its voice; else a free voice; else steals. */
    void noteOn (int note, float velocity);

    /** Releases every voice playing the note. */
    void noteOff (int note);

    void allNotesOff();

    /** From here on sounds as a newly prepared synth with the same runtime would: voices idle and
        without history, every effect and the output's DC blocker cleared, no glide under way. The
        free-running modulations and the note randomness go on: `alignTimeline` places them. */
    void reset();

    /** Puts what runs freely where it stands at `sample` of the host's timeline: the delay's wow, the
        chorus and the per-note randomness, which starts again as in a new synth. A bounce of the same
        stretch of a project then sounds the same however long the instance ran before; at sample 0
        it is where a new synth starts. */
    void alignTimeline (std::int64_t sample);

    /** Overwrites n samples of both channels; the output stays within ±0.98. */
    void process (float* left, float* right, int n);

    /** Whether any voice sounds, releases or waits to start. */
    bool sounding() const;

    /** Heap memory held by this synth: voices' comb lines and the master effect lines. */
    std::size_t heapBytes() const;

    const std::shared_ptr<const PatchRuntime>& getRuntime() const { return runtime; }
    const Voice& voice (int i) const { return voices[(std::size_t) i]; }
    float getSampleRate() const { return sampleRate; }
    /** How often the output guard has caught a non-finite value since construction. */
    std::uint32_t outputFaults() const { return chain.faults(); }

    /** Tempo for the delay divisions; the owner writes it directly. */
    float bpm = 122.0f;

private:
    void renderVoiceGroups (float* left, float* right, int n);
    /** The hand-over of the voices: every sounding voice fades out with its own runtime, and every
        note whose key is still down starts again with `next`, rising over the same time, on a voice of
        its own (an idle one, else a fading one that holds no key, else its own after its fade). A
        restart draws a note seed as a note-on does. A note that waits for a steal fade starts with
        `next` when the fade ends. */
    void carryHeldNotesInto (const PatchRuntime* next);
    /** Drops the references to replaced runtimes that no voice reads any more. */
    void dropFadedRuntimes();
    /** Recovery after the master chain caught a non-finite value: every voice silent. */
    void silenceAfterFault();
    std::uint64_t nextNoteSeed (int note);

    std::shared_ptr<const PatchRuntime> runtime;
    std::array<std::shared_ptr<const PatchRuntime>, maxFadingRuntimes> fadingRuntimes;    // oldest first
    std::array<Voice, numVoices> voices;
    float sampleRate = 48000.0f;
    float lastNote = -1.0f;
    std::uint32_t noteCounter = 0;
    static constexpr std::uint64_t firstSeedState = 0x1234;
    std::uint64_t seedState = firstSeedState;
    MasterChain chain;
};

} // namespace kivo
