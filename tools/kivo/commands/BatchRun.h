#pragma once

#include "kivo/render/SoundFolder.h"
#include "kivo/cli/Commands.h"
#include "kivo/files/Output.h"

#include "sound/Sound.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kivo::tool
{

class InterruptWatch;
class Progress;

/** One sound of a batch as it is known before it is made. */
struct BatchItem
{
    /** The code its folder is named after. */
    std::string code;
    /** The command that makes it again, listed when the batch stops before the sound is written;
        empty when there is none. */
    std::string recall;
};

/** Many sounds made side by side and written one after another. */
struct BatchPlan
{
    int count = 0;
    int jobs = 1;
    /** Called with 0, 1, 2 … in order and one call at a time, as a worker starts sound `index`: takes its
        code. Whatever it throws stops the batch. */
    std::function<BatchItem (int index)> begin;
    /** Called on a worker thread, for several items at once: the sound the item names. */
    std::function<Sound (int index, const BatchItem& item)> make;
    /** Called on the calling thread in `begin`'s order, just before the sound's folder is put in place:
        what must exist before the folder does (its library row). */
    std::function<void (int index)> publishing;
    /** Called on the calling thread in `begin`'s order, after the sound's folder is in place. */
    std::function<void (int index, const SoundMaterial& material, const std::filesystem::path& folder)> written;
};

/** What a batch came to. */
struct BatchOutcome
{
    std::vector<std::filesystem::path> folders;
    /** The sounds that were begun (their codes taken) but not written. */
    std::vector<BatchItem> lost;
    bool interrupted = false;
    double seconds = 0.0;
};

/** Makes the plan's sounds on `jobs` worker threads and writes each sound's folder into `output`, complete
    or not at all, in `begin`'s order whatever order the workers finish in. `first` is the output folder
    already proven writable; it takes the first sound. With a watch, Ctrl-C stops the batch: no further
    sound is begun, sounds being made are dropped, finished ones are written. Sounds begun but not
    written are listed on the error stream, and returned. A failure of one sound stops the batch the same
    way, then throws. */
BatchOutcome runBatch (Console& console, Progress& progress, OutputFolder& first, const BatchPlan& plan,
                       const InterruptWatch* watch);

/** The worker threads a batch uses when none are asked for: one per core. */
int defaultJobs();

} // namespace kivo::tool
