#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kivo
{

/** One thread that runs the jobs given to it one at a time, in the order they came. Closing drops the
    jobs not yet started and waits for the one running: whatever a job reads must outlive the thread,
    which its owner ensures by declaring the thread after what the jobs use. */
class JobThread
{
public:
    JobThread();
    ~JobThread();
    JobThread (const JobThread&) = delete;
    JobThread& operator= (const JobThread&) = delete;

    /** Any thread, the job thread included: a job added from a job runs after it. */
    void add (std::function<void()> job);

    /** Drops the jobs not yet started and waits for the running one. Idempotent. */
    void close();

private:
    void run();

    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool closing = false;
    std::thread thread;
};

} // namespace kivo
