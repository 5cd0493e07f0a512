#pragma once

#include "DrumSlots.h"
#include "HandOver.h"
#include "Mode.h"

#include "engine/Synth.h"
#include "sound/SoundMaterial.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace kivo
{

/** Where the host's play head is for a block. */
struct Timeline
{
    bool playing = false;
    /** The block's first sample on the host's timeline, when the host tells it. */
    std::optional<std::int64_t> sample;
    /** The host's tempo, when it tells one: the delay's divisions follow it. */
    std::optional<double> bpm;
};

/** The audio side of an instance: the synth and the drum slots, fed from the hand-over. Everything here
    runs on the audio thread (or while the audio is stopped, for `prepare` and `reset`): nothing waits,
    allocates or frees the last reference of a sound.

    A block is `beginBlock`, then `render` and `dispatch` in the order of its MIDI events, then
    `endBlock`. */
class InstancePlayer
{
public:
    explicit InstancePlayer (HandOver& toAudio);

    /** What sounds carries on at the new rate; the current sound, if any, is installed at once. */
    void prepare (double sampleRate, std::shared_ptr<const PatchRuntime> runtime,
                  std::shared_ptr<const SoundMaterial> material);
    /** The host stopped processing: what runs freely starts again from the timeline's start, unless
        notes still sound. */
    void reset();

    /** Takes the newest sound from the hand-over and places the synth on the host's timeline: at a
        start, a jump or a loop the free-running modulations take the play head's position; `offline`,
        the block starts from a clean synth, so a bounce is the same every time. */
    void beginBlock (const Timeline& timeline, int numSamples, bool offline);
    /** Renders the output samples [from, to) in `mode`. */
    void render (Mode mode, float* left, float* right, int from, int to);
    /** One MIDI message as raw bytes (a long system-exclusive message must not allocate). True when it
        started a note. */
    bool dispatch (Mode mode, const std::uint8_t* data, int size);
    /** Lets the hand-over release the runtimes the synth no longer reads: true when some became
        releasable in this block, for the caller to wake a thread that releases them (`SoundJobs::
        releaseFaded`). */
    [[nodiscard]] bool endBlock();

    const Synth& synthesiser() const { return synth; }

private:
    void pickUpHandOver();
    void followTimeline (const Timeline& timeline, int numSamples, bool offline);

    HandOver& handOver;
    Synth synth;
    DrumSlots drumSlots;
    std::shared_ptr<const SoundMaterial> audioMaterial;
    /** Where the next block starts on the host's timeline when playback runs on; -1 when stopped. */
    std::int64_t expectedPosition = -1;
};

} // namespace kivo
