// The job thread runs jobs one at a time in the order they came; closing it either finishes what is
// queued (the sound library's writes: a sound made is never lost) or drops it (sounds asked for by an
// instance that is going away).

#include "instance/JobThread.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

namespace kivo
{
namespace
{

struct Recorded
{
    std::mutex lock;
    std::vector<int> order;
    void add (int n)
    {
        const std::scoped_lock guard (lock);
        order.push_back (n);
    }
};

TEST (JobThread, RunsJobsInOrderAndFinishesTheQueueWhenAskedTo)
{
    Recorded recorded;
    std::promise<void> gate;
    auto open = gate.get_future().share();
    JobThread thread;
    thread.add ([open] { open.wait(); });
    for (int n = 0; n < 5; ++n)
        thread.add ([&recorded, n] { recorded.add (n); });

    std::thread closer ([&thread] { thread.close (JobThread::Queued::finish); });
    gate.set_value();
    closer.join();
    EXPECT_EQ (recorded.order, (std::vector<int> { 0, 1, 2, 3, 4 }));

    thread.add ([&recorded] { recorded.add (99); });
    EXPECT_EQ (recorded.order.size(), 5u) << "a closed thread takes no more jobs";
}

TEST (JobThread, ClosingDropsTheJobsNotStartedAndWaitsForTheRunningOne)
{
    Recorded recorded;
    std::promise<void> started, queued;
    auto allQueued = queued.get_future().share();
    {
        JobThread thread;
        thread.add ([&thread, &recorded, &started, allQueued]
        {
            started.set_value();
            allQueued.wait();
            thread.close();      // from the job itself: it cannot wait for itself
            recorded.add (-1);
        });
        started.get_future().wait();
        for (int n = 0; n < 3; ++n)
            thread.add ([&recorded, n] { recorded.add (n); });
        queued.set_value();
    }
    EXPECT_EQ (recorded.order, (std::vector<int> { -1 })) << "the running job ended, the queued ones never ran";
}

} // namespace
} // namespace kivo
