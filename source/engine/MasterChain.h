#pragma once

#include "Chorus.h"
#include "DubDelay.h"
#include "Patch.h"
#include "Reverb.h"
#include "Tape.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kivo
{

/** What every voice plays through: the patch's inserts (drive, chorus, echo) in the patch's order, then
    tape, reverb, the output gain, a DC blocker, a soft clipper and a guard against non-finite values.

    A new sound's settings can be taken at once or glided to: the glide waits while the old sound's
    voices fade (they end with exactly the chain they were heard through), then moves every setting
    over the same time. Continuous settings move linearly; a choice cannot move (insert order, drive
    type, echo division), so the effects it changes dip to silence halfway, where every choice switches,
    and no effect changes its shape or its echo time while it is heard.

    Not thread-safe: one thread at a time. `prepare` allocates; nothing else does. */
class MasterChain
{
public:
    /** The chain runs in blocks of at most this many samples. */
    static constexpr int masterBlock = 256;
    /** While the settings glide, the effects run in steps of this many samples (the output gain moves
        every sample). A held chord carried into the new sound is heard through the whole glide: a mix
        that moved in longer steps would be heard as a zipper on it. */
    static constexpr int glideBlock = 4;

    /** The soft clipper's output is scaled to stay within ± this. */
    static constexpr float outputCeiling = 0.98f;

    /** Sizes the effects' lines for the sample rate; their lines are new and silent. */
    void prepare (float sampleRate);

    /** Plays `patch`'s settings from now on, ending any glide. */
    void setAtOnce (const Patch& patch);
    /** Ends a glide under way where it is headed. */
    void stopGlide() { glideLength = glidePosition = 0; }
    /** Glides from what is heard now (the current settings, or where a glide under way has reached) to
        `patch`'s over `length` samples; with `afterFade` the old settings first hold for `length`
        samples while the old voices fade. */
    void glideTo (const Patch& patch, int length, bool afterFade);

    /** Every effect and the DC blocker cleared, no glide under way. */
    void reset();
    /** Puts the echo's wow and the chorus where they stand at `sample` of the host's timeline. */
    void alignTimeline (std::int64_t sample);

    /** Runs the chain over the voices' mix in `left` / `right` (n samples, overwritten with the
        output, within ±`outputCeiling`) at `bpm` for the echo divisions. Where a non-finite value
        appears the sample is silent, every effect and filter state is cleared and the chain goes on
        from the next sample; returns whether that happened, for the owner to silence its voices. */
    bool process (float* left, float* right, int n, float bpm);

    /** How often the output guard has caught a non-finite value since construction. */
    std::uint32_t faults() const { return faultCount; }
    /** Heap memory held by the effects' lines. */
    std::size_t heapBytes() const { return chorus.heapBytes() + delay.heapBytes() + reverb.heapBytes(); }

private:
    static constexpr float dcPole = 0.995f;
    /** The voices' mix enters the effects at half its level. */
    static constexpr float mixHeadroom = 0.5f;

    /** What the chain reads from a patch. */
    struct MasterSettings
    {
        std::array<int, numInsertSlots> fx {};
        int driveType = 0;
        int delayDiv = 0;
        /** The patch's render version as played: from 3 the drive shapes with each step's mean. */
        int render = 1;
        float driveAmt = 0, driveMix = 0, chorusMix = 0, chorusRate = 0, chorusDepth = 0;
        float delayMix = 0, delayFb = 0, delayTone = 0, revMix = 0, revSize = 0, revDamp = 0;
        float tapeDrive = 0, tapeWow = 0, outGain = 1;

        static MasterSettings of (const Patch& p);
        /** The settings a fraction t of the way to `to`. Continuous settings move linearly. A choice
            cannot move (insert order, drive type, delay division): where one differs, the effects it
            changes dip to silence halfway, where every choice switches to `to`'s, so that no effect
            changes its shape or its echo time while it is heard. */
        MasterSettings towards (const MasterSettings& to, float t) const;
    };

    /** The effects a block runs. An effect that stops and starts again begins from silence, never
        from what it held when it stopped. */
    struct RunningEffects
    {
        bool chorus = false, delay = false, tape = false, reverb = false;

        static RunningEffects of (const MasterSettings& s);
        /** During a glide an effect runs from end to end if either side has it, so that its mix can
            move through zero without its lines going stale. */
        RunningEffects with (const RunningEffects& other) const;
    };

    /** Runs the chain over n ≤ `masterBlock` samples; returns how many it finished, fewer than n when
        the output guard fired (the chain then restarts after that sample). The output gain moves
        linearly from `gain` by `gainStep` per sample; `delaySend` scales the delay's input. */
    int runMasterBlock (float* left, float* right, int n, const MasterSettings& s, RunningEffects run, float gain,
                        float gainStep, float delaySend = 1.0f);
    /** Before an effect runs after a pause, what it held from before the pause is cleared. */
    void startEffects (RunningEffects run);
    /** Recovery after a non-finite value: every effect and filter state cleared. */
    void clearAfterFault();

    Chorus chorus;
    DubDelay delay;
    Tape tape;
    Reverb reverb;
    MasterSettings master;          // the settings in force, or the glide's end while it runs
    MasterSettings glideFrom;
    // Samples; below 0 the glide waits with `glideFrom` for the fading voices; none when equal.
    int glideLength = 0, glidePosition = 0;
    // What ran in the last block, and what has run since the effects were last cleared.
    RunningEffects running, touched;
    std::array<float, masterBlock> workL {}, workR {};
    float dcInL = 0.0f, dcOutL = 0.0f, dcInR = 0.0f, dcOutR = 0.0f;
    // The drive's last input, left and right: its steps start there.
    float driveBeforeL = 0.0f, driveBeforeR = 0.0f;
    float tempo = 0.0f;            // beats per minute of the `process` under way
    bool faulted = false;          // the guard fired during the `process` under way
    std::uint32_t faultCount = 0;
};

} // namespace kivo
