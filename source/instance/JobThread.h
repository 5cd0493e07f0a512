#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kivo
{

/** One thread that runs the jobs given to it one at a time, in the order they came. Whatever a job
    reads must outlive the thread, which its owner ensures by closing it first (or declaring it after
    what the jobs use). */
class JobThread
{
public:
    JobThread();
    ~JobThread();
    JobThread (const JobThread&) = delete;
    JobThread& operator= (const JobThread&) = delete;

    /** Any thread, the job thread included: a job added from a job runs after it. */
    void add (std::function<void()> job);

    enum class Queued { drop, finish };
    /** Waits for the running job and, with `finish`, for those not yet started, which are dropped
        otherwise; later jobs are refused. Idempotent. */
    void close (Queued queued = Queued::drop);

private:
    void run();

    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool closing = false;
    bool finishQueued = false;
    std::thread thread;
};

} // namespace kivo
