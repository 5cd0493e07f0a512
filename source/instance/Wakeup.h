#pragma once

#include <atomic>
#include <functional>
#include <semaphore>
#include <thread>

namespace kivo
{

/** Lets a real-time thread ask for work on another thread without waiting. `signal` raises a flag and,
    when it was down, releases a semaphore: an atomic step, and a kernel wake only when the wakeup's
    thread sleeps on it; no lock, no allocation. The thread sleeps until then, so an idle instance
    costs nothing, and calls `onWake` once for any number of signals that came while it was busy. */
class Wakeup
{
public:
    /** `onWake` runs on the wakeup's own thread. */
    explicit Wakeup (std::function<void()> onWake);
    ~Wakeup();
    Wakeup (const Wakeup&) = delete;
    Wakeup& operator= (const Wakeup&) = delete;

    /** Any thread, the audio thread included. A signal after `stop` does nothing. */
    void signal() noexcept;

    /** Waits for a running `onWake`; no other comes after. Idempotent; not from `onWake`. */
    void stop();

private:
    void run();

    std::function<void()> onWake;
    std::atomic<bool> raised { false };
    std::atomic<bool> stopping { false };
    std::binary_semaphore wake { 0 };
    std::thread thread;
};

} // namespace kivo
