/*
 * Moves runtimes and materials from a posting thread to the audio thread through pending slots
 * guarded by a spin flag. Replaced runtimes are parked in retired slots so their last reference
 * drops off the audio thread. post frees faded runtimes, then swaps new values in. pickUp takes
 * them without waiting, and markFaded and releaseFaded advance the retired slots.
 */
#include "HandOver.h"

#include <thread>

namespace kivo
{

void HandOver::post (std::shared_ptr<const PatchRuntime> runtime, std::shared_ptr<const SoundMaterial> material)
{
    // Emptying releasable slots first gives a pending runtime room to install.
    releaseFaded();

    // Only the posting side spins; the audio thread merely tries the flag once.
    while (commitLock.exchange (1, std::memory_order_acquire) != 0)
        std::this_thread::yield();
    if (runtime != nullptr)
    {
        // The swap leaves the previous pending value in the parameter, which is released when post
        // returns, on this thread.
        std::swap (pendingRuntime, runtime);
        runtimePending = true;
    }
    if (material != nullptr)
    {
        std::swap (pendingMaterial, material);
        materialPending = true;
    }
    commitLock.store (0, std::memory_order_release);
    // `runtime` and `material` now hold what the slots held: released here, after the flag.
}

std::optional<HandOver::MaterialChange> HandOver::pickUp (Synth& synth, std::shared_ptr<const SoundMaterial>& audioMaterial)
{
    if (! runtimePending && ! materialPending)
        return std::nullopt;

    int expected = 0;
    if (! commitLock.compare_exchange_strong (expected, 1, std::memory_order_acquire))
        return std::nullopt; // a post is under way: the next block takes it

    // A runtime that finds no empty slot stays pending; the material is still taken.
    if (runtimePending && install (synth, pendingRuntime))
        runtimePending = false;
    std::optional<MaterialChange> change;
    if (materialPending)
    {
        const auto* was = audioMaterial.get();
        const auto& next = *pendingMaterial;
        // Read under the lock, before the swap puts the old material in pendingMaterial, where a
        // post may drop it.
        change = MaterialChange { was != nullptr && was->sound.kit == next.sound.kit, was != nullptr ? was->kitRate : 0.0 };
        std::swap (audioMaterial, pendingMaterial);
        materialPending = false;
    }
    commitLock.store (0, std::memory_order_release);
    return change;
}

bool HandOver::install (Synth& synth, std::shared_ptr<const PatchRuntime>& next)
{
    if (next == synth.getRuntime())
    {
        next = nullptr; // the synth holds it too: not the last reference
        return true;
    }
    RetiredRuntime* slot = nullptr;
    if (synth.getRuntime() != nullptr)
    {
        for (auto& r : retired)
            if (r.state.load (std::memory_order_acquire) == RetiredRuntime::empty)
            {
                slot = &r;
                break;
            }
        if (slot == nullptr)
            return false;
        // The slot is filled while still empty, and only the later release store to fading
        // publishes it.
        slot->runtime = synth.getRuntime();
    }
    synth.setRuntime (std::move (next));
    if (slot != nullptr)
        slot->state.store (RetiredRuntime::fading, std::memory_order_release);
    return true;
}

bool HandOver::markFaded (const Synth& synth)
{
    bool marked = false;
    for (auto& r : retired)
        if (r.state.load (std::memory_order_acquire) == RetiredRuntime::fading && ! synth.uses (r.runtime.get()))
        {
            r.state.store (RetiredRuntime::releasable, std::memory_order_release);
            marked = true;
        }
    return marked;
}

void HandOver::releaseFaded()
{
    for (auto& r : retired)
    {
        int expected = RetiredRuntime::releasable;
        // The compare-and-swap lets only one of several releasing threads claim a slot.
        if (r.state.compare_exchange_strong (expected, RetiredRuntime::releasing, std::memory_order_acquire))
        {
            r.runtime = nullptr;
            r.state.store (RetiredRuntime::empty, std::memory_order_release);
        }
    }
}

} // namespace kivo
