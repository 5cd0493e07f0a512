/*
 * Runs queued jobs on one owned thread. add appends under the mutex and wakes it; run pops one job
 * at a time and executes it outside the lock; close marks closing and joins.
 */
#include "JobThread.h"

namespace kivo
{

JobThread::JobThread() : thread ([this] { run(); }) {}

JobThread::~JobThread()
{
    close();
}

void JobThread::add (std::function<void()> job)
{
    {
        const std::scoped_lock guard (lock);
        if (closing)
            return;
        jobs.push_back (std::move (job));
    }
    wake.notify_one();
}

void JobThread::close (Queued queued)
{
    std::deque<std::function<void()>> dropped;
    {
        const std::scoped_lock guard (lock);
        closing = true;
        finishQueued = queued == Queued::finish;
        // Taking the queue away makes run find it empty and return after the current job.
        if (! finishQueued)
            dropped.swap (jobs);
    }
    wake.notify_one();
    // Closing from inside a job skips the join, since a thread cannot join itself.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
    // `dropped` goes here, off the lock: what the jobs captured may take a while to free.
}

void JobThread::run()
{
    for (;;)
    {
        std::function<void()> job;
        {
            std::unique_lock guard (lock);
            wake.wait (guard, [this] { return closing || ! jobs.empty(); });
            // With finish, closing only stops the loop once the queue has drained.
            if (jobs.empty() || (closing && ! finishQueued))
                return;
            job = std::move (jobs.front());
            jobs.pop_front();
        }
        job();
    }
}

} // namespace kivo
