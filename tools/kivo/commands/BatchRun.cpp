#include "BatchRun.h"

#include "kivo/cli/Interrupt.h"
#include "kivo/cli/Progress.h"

#include "library/SoundRecord.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

namespace kivo::tool
{

namespace
{

/** How often the writing thread looks for Ctrl-C while it waits: a handler cannot wake a condition
    variable, and a tenth of a second is as quick as a person can tell. */
constexpr auto interruptPoll = std::chrono::milliseconds (100);

/** How many sounds may wait, made but not yet written, per worker: a slow sound holds the writing of
    the ones after it, and each held sound keeps its preview and kit in memory. */
constexpr int heldSoundsPerJob = 2;

enum class SlotState
{
    unbegun,
    making,
    ready,
    written,
    dropped,
    failed
};

struct Made
{
    SoundMaterial material;
    OutputFiles files;
    std::string folderName;
    int index = 0;
};

struct Slot
{
    SlotState state = SlotState::unbegun;
    BatchItem item;
    std::optional<Made> made;
    std::exception_ptr error;
};

/** The state the workers and the writing thread share, all of it under `lock`. */
class Batch
{
public:
    Batch (const BatchPlan& plan, const InterruptWatch* watch)
        : plan (plan), watch (watch), slots ((std::size_t) plan.count),
          window (std::max (1, plan.jobs) * heldSoundsPerJob)
    {
    }

    void work()
    {
        for (;;)
        {
            std::unique_lock guard (lock);
            changed.wait (guard, [this] { return stop || next >= plan.count || next < written + window; });
            if (stop || next >= plan.count || isInterrupted())
                break;
            const int index = next++;
            auto& slot = slots[(std::size_t) index];
            if (! attempt (slot, [&] { slot.item = plan.begin (index); }))
            {
                stop = true;
                changed.notify_all();
                break;
            }
            slot.state = SlotState::making;
            const auto item = slot.item;
            guard.unlock();

            std::optional<Made> made;
            std::exception_ptr error;
            try
            {
                const auto sound = plan.make (index, item);
                // A sound that is dropped need not be rendered: Ctrl-C should stop the batch soon.
                if (! isInterrupted())
                {
                    auto material = makeMaterial (sound);
                    auto files = soundFiles (material);
                    made = Made { std::move (material), std::move (files), recordedCode (sound), index };
                }
            }
            catch (...)
            {
                error = std::current_exception();
            }

            guard.lock();
            if (error)
            {
                slot.error = error;
                slot.state = SlotState::failed;
                stop = true;
            }
            else if (made)
            {
                slot.made = std::move (made);
                slot.state = SlotState::ready;
            }
            else
                slot.state = SlotState::dropped;
            changed.notify_all();
        }
        std::lock_guard guard (lock);
        --active;
        changed.notify_all();
    }

    /** Runs on the calling thread: writes the sounds in order while the workers make them. */
    BatchOutcome writeAll (Console& console, Progress& progress, OutputFolder& first)
    {
        const auto start = std::chrono::steady_clock::now();
        BatchOutcome outcome;
        active = std::max (1, std::min (plan.jobs, plan.count));
        std::vector<std::thread> workers;
        for (int i = 0; i < active; ++i)
            workers.emplace_back ([this] { work(); });

        std::exception_ptr failure;
        OutputFolder* output = &first;
        std::optional<OutputFolder> later;
        const auto writeOne = [&] (Slot& slot)
        {
            auto made = std::move (*slot.made);
            slot.made.reset();
            // Each folder is committed from a staging folder of its own; one that failed is not reused.
            auto* target = output != nullptr ? output : &later.emplace (first.path());
            output = nullptr;
            if (plan.publishing)
                plan.publishing (made.index);
            const auto folder = target->commitFolder (made.folderName, made.files);
            slot.state = SlotState::written;
            outcome.folders.push_back (folder);
            // The sound's line may go to the same terminal as the bar: the bar gives way, then comes back.
            progress.clear();
            plan.written (made.index, made.material, folder);
            progress.count ((int) outcome.folders.size(), plan.count, made.folderName);
        };

        std::unique_lock guard (lock);
        while (written < plan.count && ! failure)
        {
            auto& slot = slots[(std::size_t) written];
            if (slot.state == SlotState::ready)
            {
                guard.unlock();
                const bool ok = attempt (slot, [&] { writeOne (slot); });
                guard.lock();
                if (! ok)
                    failure = slot.error;
                ++written;
                changed.notify_all();
                continue;
            }
            if (slot.state == SlotState::failed)
            {
                failure = slot.error;
                break;
            }
            if (slot.state == SlotState::dropped || (stop && active == 0))
                break;
            if (isInterrupted() && ! stop)
            {
                stop = true;
                changed.notify_all();
            }
            changed.wait_for (guard, interruptPoll);
            if (! stop)
                progress.count ((int) outcome.folders.size(), plan.count, {});
        }
        stop = true;
        changed.notify_all();
        guard.unlock();
        for (auto& worker : workers)
            worker.join();

        // Sounds that were finished when the batch stopped are kept; the rest of those begun are lost.
        for (auto& slot : slots)
        {
            if (slot.state == SlotState::ready)
            {
                if (! attempt (slot, [&] { writeOne (slot); }) && ! failure)
                    failure = slot.error;
            }
            if (slot.state != SlotState::unbegun && slot.state != SlotState::written)
                outcome.lost.push_back (slot.item);
            if (slot.state == SlotState::failed && ! failure)
                failure = slot.error;
        }
        // A slot that began but never got its code has none to list.
        outcome.lost.erase (std::remove_if (outcome.lost.begin(), outcome.lost.end(),
                                            [] (const BatchItem& item) { return item.code.empty(); }),
                            outcome.lost.end());
        progress.clear();
        outcome.interrupted = isInterrupted() && (int) outcome.folders.size() < plan.count;
        outcome.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        listLost (console, outcome);
        if (failure)
            std::rethrow_exception (failure);
        return outcome;
    }

private:
    bool isInterrupted() const { return watch != nullptr && watch->interrupted(); }

    /** Runs `step` for the slot; on a throw marks the slot failed, stops the batch and returns false. */
    template <typename Step>
    bool attempt (Slot& slot, Step&& step)
    {
        try
        {
            step();
            return true;
        }
        catch (...)
        {
            slot.error = std::current_exception();
            slot.state = SlotState::failed;
            slot.made.reset();
            return false;
        }
    }

    static void listLost (Console& console, const BatchOutcome& outcome)
    {
        if (outcome.lost.empty())
            return;
        console.err << "kivo: " << outcome.lost.size() << (outcome.lost.size() == 1 ? " code was" : " codes were")
                    << " taken but not written; each makes its sound again:\n";
        for (const auto& item : outcome.lost)
            console.err << "kivo:   " << item.code << (item.recall.empty() ? "" : "  " + item.recall) << "\n";
    }

    const BatchPlan& plan;
    const InterruptWatch* watch;
    std::vector<Slot> slots;
    const int window;

    std::mutex lock;
    std::condition_variable changed;
    int next = 0;    // the next sound a worker begins
    int written = 0; // the next sound to write
    int active = 0;  // workers still running
    bool stop = false;
};

} // namespace

BatchOutcome runBatch (Console& console, Progress& progress, OutputFolder& first, const BatchPlan& plan,
                       const InterruptWatch* watch)
{
    Batch batch (plan, watch);
    return batch.writeAll (console, progress, first);
}

int defaultJobs()
{
    return (int) std::max (1u, std::thread::hardware_concurrency());
}

} // namespace kivo::tool
