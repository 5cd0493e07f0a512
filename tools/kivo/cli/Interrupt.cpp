#include "Interrupt.h"

#include <atomic>
#include <csignal>

namespace kivo::tool
{

namespace
{

// A signal handler may touch only lock-free atomics.
std::atomic<unsigned> interruptsSeen { 0 };
static_assert (std::atomic<unsigned>::is_always_lock_free);

// Watches nest (a batch that ends in a gallery): the outermost installs the handler and restores the
// previous handling. Each sees the Ctrl-Cs since it began: a batch stopped by one still writes the
// gallery of what it made, and a second one stops that too.
int watches = 0;
struct sigaction previousAction {};

void noteInterrupt (int)
{
    interruptsSeen.fetch_add (1);
}

} // namespace

InterruptWatch::InterruptWatch() : startedAt (interruptsSeen.load())
{
    if (watches++ > 0)
        return;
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
    return interruptsSeen.load() != startedAt;
}

} // namespace kivo::tool
