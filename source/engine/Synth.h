#pragma once

#include "Chorus.h"
#include "DubDelay.h"
#include "PatchRuntime.h"
#include "Reverb.h"
#include "Tape.h"
#include "Voice.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kivo
{

/** The polyphonic engine: sixteen voices, the master chain and the state that makes note assignment
    and per-note randomness reproducible.

    Not thread-safe: one thread at a time. `prepare` allocates; `process`, `noteOn`, `noteOff`,
    `allNotesOff`, `setRuntime` and `reset` never allocate or lock (`setRuntime` frees the previous
    runtime only if it held the last reference, which the plug-in avoids on the audio thread). */
class Synth
{
public:
    static constexpr int numVoices = 16;
    /** The master chain runs in blocks of at most this many samples. */
    static constexpr int masterBlock = 256;

    Synth();

    /** Sizes every buffer for the sample rate. Call before the first `process` and on rate changes. */
    void prepare (float sampleRate);

    /** Silences every voice at once and plays `runtime` from now on; empty makes the synth silent.
        Effect tails ring on. */
    void setRuntime (std::shared_ptr<const PatchRuntime> runtime);

    /** Ignored without a runtime. Same note: reuses its voice; else a free voice; else steals. */
    void noteOn (int note, float velocity);

    /** Releases every voice playing the note. */
    void noteOff (int note);

    void allNotesOff();

    /** Silences the voices and clears the delay, chorus and reverb. */
    void reset();

    /** Overwrites n samples of both channels; the output stays within ±0.98. */
    void process (float* left, float* right, int n);

    /** Heap memory held by this synth: voices' comb lines and the master effect lines. */
    std::size_t heapBytes() const;

    const std::shared_ptr<const PatchRuntime>& getRuntime() const { return runtime; }
    const Voice& voice (int i) const { return voices[(std::size_t) i]; }
    float getSampleRate() const { return sampleRate; }
    /** How often the output guard has caught a non-finite value since construction. */
    std::uint32_t outputFaults() const { return faults; }

    /** Tempo for the delay divisions; the owner writes it directly. */
    float bpm = 122.0f;

private:
    void runMasterChain (float* left, float* right, int n);
    /** Runs the master chain over n ≤ `masterBlock` samples; returns how many it finished, fewer
        than n when the output guard fired (the chain then restarts after that sample). */
    int runMasterBlock (float* left, float* right, int n, float delaySeconds);
    /** Recovery after a non-finite value: every voice silent, every effect and filter state cleared. */
    void clearAfterFault();
    std::uint64_t nextNoteSeed (int note);

    std::shared_ptr<const PatchRuntime> runtime;
    std::array<Voice, numVoices> voices;
    float sampleRate = 48000.0f;
    float lastNote = -1.0f;
    std::uint32_t noteCounter = 0;
    std::uint64_t seedState = 0x1234;
    std::uint32_t faults = 0;

    Chorus chorus;
    DubDelay delay;
    Tape tape;
    Reverb reverb;
    std::array<float, masterBlock> workL {}, workR {};
    float dcInL = 0.0f, dcOutL = 0.0f, dcInR = 0.0f, dcOutR = 0.0f;
};

} // namespace kivo
