#include "Wakeup.h"

namespace kivo
{

Wakeup::Wakeup (std::function<void()> onWakeToCall)
    : onWake (std::move (onWakeToCall)),
      thread ([this] { run(); })
{
}

Wakeup::~Wakeup()
{
    stop();
}

void Wakeup::signal() noexcept
{
    // The flag keeps the semaphore at one at most: only the signal that raised it releases.
    if (! raised.exchange (true, std::memory_order_acq_rel))
        wake.release();
}

void Wakeup::stop()
{
    if (stopping.exchange (true))
        return;
    // Raised for good, unless the thread is about to lower it, when it sees `stopping` before it
    // sleeps again. The semaphore is released only by whoever raises the flag, and the thread lowers
    // it only after taking the release, so it never counts past one.
    signal();
    thread.join();
}

void Wakeup::run()
{
    for (;;)
    {
        wake.acquire();
        if (stopping)
            return;
        // Lowered before the call: a signal that comes while it runs wakes it once more, so nothing
        // asked for after the work began is left waiting.
        raised.store (false, std::memory_order_release);
        onWake();
        if (stopping)
            return;
    }
}

} // namespace kivo
