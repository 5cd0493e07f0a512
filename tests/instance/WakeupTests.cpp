// The wakeup lets the audio thread ask the instance's other threads for work without waiting: every
// request is answered by a call that comes after it, many requests may share one call, and an idle
// wakeup calls no one.

#include "instance/Wakeup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kivo
{
namespace
{

using namespace std::chrono_literals;

/** Waits up to 10 s for `condition`; a machine under load may hold a thread back for a while. */
template <typename Condition>
bool eventually (Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (1ms);
    }
    return true;
}

TEST (Wakeup, EveryRequestIsAnsweredByACallAfterIt)
{
    // Each call reads how many requests were made before it began; a request the last call did not
    // see would be left waiting.
    std::atomic<int> asked { 0 }, answered { 0 }, calls { 0 };
    Wakeup wakeup ([&]
    {
        answered = asked.load();
        ++calls;
        std::this_thread::sleep_for (50us);     // work, during which more requests arrive
    });
    std::this_thread::sleep_for (20ms);
    EXPECT_EQ (calls, 0) << "an idle wakeup called its work";

    constexpr int requests = 20000;
    std::thread audio ([&]
    {
        for (int i = 0; i < requests; ++i)
        {
            ++asked;
            wakeup.signal();
            if (i % 1000 == 0)
                std::this_thread::sleep_for (1ms);     // lets the other thread fall asleep now and then
        }
    });
    audio.join();
    EXPECT_TRUE (eventually ([&] { return answered == requests; })) << answered << " of " << requests << " answered";
    const int settled = calls;
    std::this_thread::sleep_for (20ms);
    EXPECT_EQ (calls, settled) << "the wakeup went on calling with nothing asked";
}

TEST (Wakeup, StopsWhileRequestsKeepComingAndCallsNoOneAfter)
{
    for (int round = 0; round < 20; ++round)
    {
        std::atomic<int> calls { 0 };
        std::atomic<bool> running { true };
        Wakeup wakeup ([&] { ++calls; });
        std::thread audio ([&]
        {
            while (running)
                wakeup.signal();
        });
        std::this_thread::sleep_for (std::chrono::milliseconds (round % 3));
        wakeup.stop();
        const int atStop = calls;
        std::this_thread::sleep_for (2ms);
        EXPECT_EQ (calls, atStop) << "round " << round << ": a call after stop";
        running = false;
        audio.join();
    }
}

} // namespace
} // namespace kivo
