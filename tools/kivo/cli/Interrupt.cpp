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

// Watches nest (a batch that ends in a gallery): the outermost installs the handler and restores the
// previous handling, and an inner one must not forget a Ctrl-C the outer one saw.
int watches = 0;
struct sigaction previousAction {};

void noteInterrupt (int)
{
    interruptSeen.store (true);
}

} // namespace

InterruptWatch::InterruptWatch()
{
    if (watches++ > 0)
        return;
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
    if (--watches > 0)
        return;
    ::sigaction (SIGINT, &previousAction, nullptr);
}

bool InterruptWatch::interrupted() const
{
    return interruptSeen.load();
}

} // namespace kivo::tool
