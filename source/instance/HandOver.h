#pragma once

#include "sound/SoundMaterial.h"

#include "engine/Synth.h"

#include <array>
#include <atomic>
#include <memory>
#include <optional>

namespace kivo
{

/** How a finished sound reaches the audio thread, and how the runtime it replaces leaves it, without
    the audio thread ever waiting, allocating or dropping the last reference of either.

    The job thread posts a runtime and a sound's material into pending slots under a spin flag; the audio
    thread takes them with one compare-and-swap per block and never waits (a block that finds the flag
    taken leaves them for the next). The runtime the synth replaces is parked in a slot of `retired`:
    empty → fading (audio thread, which fills it), fading → releasable (audio thread, once the synth no
    longer reads it: its voices fade out with it), releasable → empty (any other thread, which drops
    the reference). With every slot still fading, a new runtime waits pending for a later block. */
class HandOver
{
public:
    /** What changed in the audio thread's material with a hand-over. The old material waits in the
        pending slot, where a post from another thread may release it at any moment: what the audio
        needs of it is read while the hand-over holds the lock. */
    struct MaterialChange
    {
        /** The old material had the same kit values: a kit made again for another rate. */
        bool sameKit = false;
        /** The rate the old kit was made for; 0 without one. */
        double wasRate = 0.0;
    };

    /** Queues what the audio should play next; either may be null for "unchanged". What the pending
        slots held before is released here, on the caller's thread. Any thread but the audio thread;
        one thread at a time. */
    void post (std::shared_ptr<const PatchRuntime> runtime, std::shared_ptr<const SoundMaterial> material);

    /** Takes what is pending: the runtime into `synth`, the material into `audioMaterial`. Audio thread. */
    std::optional<MaterialChange> pickUp (Synth& synth, std::shared_ptr<const SoundMaterial>& audioMaterial);

    /** Gives `synth` the runtime `next`, parking the one it replaces; false (and nothing changed) when
        no slot is empty. Audio thread, or while the audio is stopped. */
    bool install (Synth& synth, std::shared_ptr<const PatchRuntime>& next);

    /** Marks the parked runtimes the synth no longer reads; true when it marked any, which another
        thread should now release. Audio thread, after rendering. */
    bool markFaded (const Synth& synth);

    /** Drops the runtimes the audio thread marked. Any thread but the audio thread: a post and the
        message thread (woken by the block that marked them) may run it at once, and each slot is
        released by the one that claims it. */
    void releaseFaded();

private:
    struct RetiredRuntime
    {
        enum State : int { empty, fading, releasable, releasing };
        std::shared_ptr<const PatchRuntime> runtime;
        std::atomic<int> state { empty };
    };
    std::array<RetiredRuntime, Synth::maxFadingRuntimes> retired;

    std::atomic<int> commitLock { 0 };
    std::shared_ptr<const PatchRuntime> pendingRuntime;
    std::shared_ptr<const SoundMaterial> pendingMaterial;
    std::atomic<bool> runtimePending { false };
    std::atomic<bool> materialPending { false };
};

} // namespace kivo
