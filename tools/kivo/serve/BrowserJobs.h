#pragma once

#include "SoundFolders.h"

#include "kivo/files/SoundJson.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace kivo::tool
{

class InterruptWatch;

/** What a page asks to be made: variations of a sound (More Like This) or new sounds. */
struct JobRequest
{
    /** The sound to vary; empty for new sounds. */
    std::string parent;
    /** For new sounds: a category (-1 leaves it to the generator), a style or "random" for one drawn per code. */
    int category = -1;
    std::string style = "deep";
    int count = 1;
};

/** The most sounds one job of the page makes. */
constexpr int maxJobCount = 50;

/** The request in a job's JSON body: {"vary": CODE, "count": N} or {"category": NAME, "style": NAME,
    "count": N}. A usage `Failure` names what is wrong. */
JobRequest jobRequestFrom (const std::string& body);

/** The sounds the page asked for, made one job after another on a thread of their own by the recipe of
    `kivo vary --count` and `kivo new --count` (the codes from the identity, the sounds on every core, each
    recorded in the library before its folder appears). A job's state tells the page how far it is and
    which sounds are written. Ctrl-C stops the job at work as it stops a batch: the sounds written stay. */
class BrowserJobs
{
public:
    BrowserJobs (SoundFolders& folders, const InterruptWatch& watch);
    /** Drops the jobs waiting and waits for the one at work. */
    ~BrowserJobs();

    BrowserJobs (const BrowserJobs&) = delete;
    BrowserJobs& operator= (const BrowserJobs&) = delete;

    /** Queues the job; its number. */
    int start (const JobRequest& request);
    /** {"id", "count", "done", "codes", "finished", "error"}; null for a number no job has. */
    Json state (int id) const;

private:
    struct Job
    {
        JobRequest request;
        int done = 0;
        std::vector<std::string> codes;
        bool finished = false;
        std::string error;
    };

    void work();
    void run (int id, const JobRequest& request);

    SoundFolders& folders;
    const InterruptWatch& watch;
    mutable std::mutex lock;
    std::condition_variable wake;
    std::map<int, Job> jobs;
    std::deque<int> waiting;
    bool stopping = false;
    std::thread worker;
};

} // namespace kivo::tool
