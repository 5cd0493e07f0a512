/*
 * Passes sound runtimes and preview material from post to pickUp. Both meet at a spin flag. pickUp
 * never waits: if a post holds the flag, it returns empty. A runtime that install replaces goes
 * into a retired slot and moves from empty to fading to releasable to releasing and back to empty.
 * markFaded marks a slot releasable once the synth no longer uses its runtime, and releaseFaded,
 * called at the start of post, drops it there.
 */
#include "HandOver.h"

#include <thread>

void HandOver::post (std::shared_ptr<const kivo::PatchRuntime> runtime, std::shared_ptr<const PreviewData> preview)
{
    // Freeing retired runtimes first gives install empty slots to reuse.
    releaseFaded();

    while (commitLock.exchange (1, std::memory_order_acquire) != 0)
        std::this_thread::yield();
    if (runtime != nullptr)
    {
        // A second post before pickUp replaces the first, so only the newest is installed.
        std::swap (pendingRuntime, runtime);
        runtimePending = true;
    }
    if (preview != nullptr)
    {
        std::swap (pendingPreview, preview);
        previewPending = true;
    }
    commitLock.store (0, std::memory_order_release);
    // `runtime` and `preview` now hold what the slots held: released here, after the flag.
}

std::optional<HandOver::PreviewChange> HandOver::pickUp (kivo::Synth& synth, std::shared_ptr<const PreviewData>& audioPreview)
{
    if (! runtimePending && ! previewPending)
        return std::nullopt;

    int expected = 0;
    if (! commitLock.compare_exchange_strong (expected, 1, std::memory_order_acquire))
        return std::nullopt; // a post is under way: the next block takes it

    // When no retired slot is free, install fails and runtimePending stays set, so a later call
    // tries again.
    if (runtimePending && install (synth, pendingRuntime))
        runtimePending = false;
    std::optional<PreviewChange> change;
    if (previewPending)
    {
        const auto* was = audioPreview.get();
        const auto& next = *pendingPreview;
        // Records whether the kit values are unchanged and the rate of the old kit, with 0.0 when
        // no preview was held.
        change = PreviewChange { was != nullptr && was->kitValues == next.kitValues, was != nullptr ? was->kitRate : 0.0 };
        // The old preview lands in pendingPreview, so the next post's swap releases it, not this
        // call.
        std::swap (audioPreview, pendingPreview);
        previewPending = false;
    }
    commitLock.store (0, std::memory_order_release);
    return change;
}

bool HandOver::install (kivo::Synth& synth, std::shared_ptr<const kivo::PatchRuntime>& next)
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
        // The slot takes its own reference first, so setRuntime never drops the last one.
        slot->runtime = synth.getRuntime();
    }
    synth.setRuntime (std::move (next));
    if (slot != nullptr)
        slot->state.store (RetiredRuntime::fading, std::memory_order_release);
    return true;
}

void HandOver::markFaded (const kivo::Synth& synth)
{
    for (auto& r : retired)
        if (r.state.load (std::memory_order_acquire) == RetiredRuntime::fading && ! synth.uses (r.runtime.get()))
            r.state.store (RetiredRuntime::releasable, std::memory_order_release);
}

void HandOver::releaseFaded()
{
    for (auto& r : retired)
    {
        int expected = RetiredRuntime::releasable;
        if (r.state.compare_exchange_strong (expected, RetiredRuntime::releasing, std::memory_order_acquire))
        {
            // The releasing state keeps markFaded and install off the slot while the runtime is
            // dropped.
            r.runtime = nullptr;
            r.state.store (RetiredRuntime::empty, std::memory_order_release);
        }
    }
}
