/*
 * Turns a page's JSON body into a JobRequest, queues jobs under increasing numbers, and makes
 * their sounds one job at a time on one worker thread that starts in the constructor. start, state
 * and the worker share the jobs map, the waiting queue and the stopping flag, all under a single
 * mutex. The worker takes the front number under the lock, runs the batch without it, and marks
 * the job finished with any error afterwards. Each written sound adds to done and codes under the
 * same lock, so state shows progress while the job is still running. The destructor sets stopping
 * and joins the worker, and jobs still waiting are never run.
 */
#include "BrowserJobs.h"

#include "kivo/cli/Commands.h"
#include "kivo/cli/Interrupt.h"
#include "kivo/cli/Options.h"
#include "kivo/cli/Progress.h"
#include "kivo/cli/Text.h"
#include "kivo/commands/BatchRun.h"
#include "kivo/files/DiskRoom.h"
#include "kivo/files/IdentityLink.h"
#include "kivo/files/LibraryLink.h"
#include "kivo/files/PatchFile.h"

#include "generator/SoundCode.h"
#include "generator/SoundGenerator.h"
#include "library/SoundRecorder.h"
#include "sound/SoundRecipe.h"

#include <iostream>
#include <optional>

namespace kivo::tool
{

JobRequest jobRequestFrom (const std::string& body)
{
    // With no callback and exceptions turned off, a malformed body parses to a discarded value
    // rather than throwing, and the object test below refuses it along with arrays and plain
    // values.
    const auto json = Json::parse (body, nullptr, false);
    if (! json.is_object())
        throw usageError ("a job is {\"vary\": CODE, \"count\": N} or {\"category\": NAME, \"style\": NAME, \"count\": N}");
    JobRequest request;
    for (const auto& [name, value] : json.items())
    {
        // The structured bindings are captured through init-captures, which any C++ standard
        // allows, rather than by name.
        const auto text = [&, &name = name, &value = value]
        {
            if (! value.is_string())
                throw usageError (name + " takes a name");
            return value.get<std::string>();
        };
        if (name == "vary")
        {
            request.parent = text();
            if (! isSoundCode (request.parent))
                throw usageError ("vary takes a sound code, not '" + request.parent + "'");
        }
        else if (name == "category")
            request.category = parseCategory (text());
        else if (name == "style")
        {
            request.style = lowerCase (text());
            // parseStyle is called here only to refuse an unknown name; run parses the style again
            // when the job is made.
            if (request.style != "random")
                parseStyle (request.style);
        }
        else if (name == "count")
        {
            // The range is checked as a 64-bit value before get<int>, so 5000000000 is refused
            // instead of being narrowed, and 2.5 or "3" fail the integer test.
            if (! value.is_number_integer() || value.get<std::int64_t>() < 1 || value.get<std::int64_t>() > maxJobCount)
                throw usageError ("count takes a whole number from 1 to " + std::to_string (maxJobCount));
            request.count = value.get<int>();
        }
        else
            throw usageError ("a job takes no '" + name + "'");
    }
    // The check comes after the loop, so the order of keys does not matter: {"style": "deep",
    // "vary": CODE} is refused just like the reverse.
    if (! request.parent.empty() && (json.contains ("category") || json.contains ("style")))
        throw usageError ("a variation keeps its sound's category and style");
    return request;
}

// worker is the last member declared, so it is built last: work() may start at once, and the
// mutex, condition variable, map and queue it uses already exist.
BrowserJobs::BrowserJobs (SoundFolders& soundFolders, const InterruptWatch& interrupt)
    : folders (soundFolders), watch (interrupt), worker ([this] { work(); })
{
}

BrowserJobs::~BrowserJobs()
{
    {
        const std::lock_guard guard (lock);
        stopping = true;
    }
    wake.notify_all();
    // Waits for a job in progress to return; the watch passed to runBatch is what cuts that job
    // short on Ctrl-C.
    worker.join();
}

int BrowserJobs::start (const JobRequest& request)
{
    const std::lock_guard guard (lock);
    // Jobs are never removed from the map, so numbers run 1, 2, 3 and size()+1 is always unused.
    const int id = (int) jobs.size() + 1;
    jobs[id].request = request;
    waiting.push_back (id);
    wake.notify_all();
    return id;
}

Json BrowserJobs::state (int id) const
{
    const std::lock_guard guard (lock);
    const auto found = jobs.find (id);
    if (found == jobs.end())
        return nullptr;
    const auto& job = found->second;
    return Json { { "id", id }, { "count", job.request.count }, { "done", job.done }, { "codes", job.codes },
                  { "finished", job.finished }, { "error", job.error.empty() ? Json (nullptr) : Json (job.error) } };
}

void BrowserJobs::work()
{
    for (;;)
    {
        int id = 0;
        JobRequest request;
        {
            std::unique_lock guard (lock);
            // The predicate guards against spurious wakeups. stopping is tested before the queue,
            // so on shutdown any jobs still waiting are left unrun.
            wake.wait (guard, [this] { return stopping || ! waiting.empty(); });
            if (stopping)
                return;
            id = waiting.front();
            waiting.pop_front();
            // The request is copied so run can work outside the lock while the page starts new
            // jobs.
            request = jobs[id].request;
        }
        std::string error;
        try
        {
            run (id, request);
        }
        catch (const std::exception& e)
        {
            // A job that throws is still marked finished, and its message becomes the "error" that
            // state reports.
            error = e.what();
        }
        const std::lock_guard guard (lock);
        jobs[id].finished = true;
        jobs[id].error = error;
    }
}

void BrowserJobs::run (int id, const JobRequest& request)
{
    // What `kivo vary PATCH --count N` and `kivo new --count N` do, with the server's terminal as the console.
    Console console { std::cin, std::cout, std::cerr };
    Progress progress (console);
    std::optional<Patch> parent;
    if (! request.parent.empty())
        parent = readPatchFile (folders.file (request.parent, "patch.txt").string());
    OutputFolder folder (folders.folder());
    ensureRoomForSounds (folder.path(), request.count);
    auto identity = loadIdentityWithKey (console);
    const SoundGenerator generator (identity.key);
    const bool randomStyle = request.style == "random";
    const int style = randomStyle ? 0 : parseStyle (request.style);

    // Both vectors are indexed by batch index: begin fills taken, make fills sounds, publishing
    // records the sound in the library, and written frees it.
    std::vector<TakenCode> taken ((std::size_t) request.count);
    std::vector<std::optional<Sound>> sounds ((std::size_t) request.count);
    BatchPlan plan;
    plan.count = request.count;
    plan.jobs = defaultJobs();
    plan.begin = [&] (int index)
    {
        auto& code = taken[(std::size_t) index];
        code = takeSavedCode (identity, generator, ! parent);
        return BatchItem { code.code, {} };
    };
    plan.make = [&] (int index, const BatchItem&)
    {
        const auto& code = taken[(std::size_t) index];
        auto sound = parent ? variedSound (generator, *parent, code)
                            : newSound (generator, code, request.category, randomStyle ? generator.drawStyle (code.code) : style);
        sounds[(std::size_t) index] = sound;
        return sound;
    };
    SoundRecorder recorder;
    plan.publishing = [&] (int index) { recordInLibrary (console, recorder, *sounds[(std::size_t) index], identity.key); };
    plan.written = [&] (int index, const SoundMaterial&, const std::filesystem::path&)
    {
        const std::lock_guard guard (lock);
        jobs[id].done += 1;
        jobs[id].codes.push_back (taken[(std::size_t) index].code);
        // Dropping the sound once it is written means memory holds only the sounds still on their
        // way through the batch.
        sounds[(std::size_t) index].reset();
    };
    try
    {
        runBatch (console, progress, folder, plan, &watch);
    }
    catch (...)
    {
        finishRecording (console, recorder);
        throw;
    }
    finishRecording (console, recorder);
}

} // namespace kivo::tool
