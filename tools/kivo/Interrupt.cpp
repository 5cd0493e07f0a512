#include "Interrupt.h"

#include <atomic>
#include <csignal>

namespace kivo::tool
{

namespace
{

// A signal handler may touch only lock-free atomics.
std::atomic<bool> interruptSeen { false };
static_assert (std::atomic<bool>::is_always_lock_free);

struct sigaction previousAction {};

void noteInterrupt (int)
{
    interruptSeen.store (true);
}

} // namespace

InterruptWatch::InterruptWatch()
{
    interruptSeen.store (false);
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset (&action.sa_mask);
    // Restarted system calls: a file being written when the key is pressed is written completely.
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGINT, &action, &previousAction);
}

InterruptWatch::~InterruptWatch()
{
    ::sigaction (SIGINT, &previousAction, nullptr);
}

bool InterruptWatch::interrupted() const
{
    return interruptSeen.load();
}

} // namespace kivo::tool
