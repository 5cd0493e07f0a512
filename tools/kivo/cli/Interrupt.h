#pragma once

namespace kivo::tool
{

/** Ctrl-C (SIGINT) while a long command works: instead of killing the process mid-write, the signal only
    raises a flag that the command polls between steps, so it can keep what is finished, drop what is not
    and say which codes it took. Installed for the life of the object; the previous handling comes back
    afterwards. Watches may nest; they are made and ended on the main thread. */
class InterruptWatch
{
public:
    InterruptWatch();
    ~InterruptWatch();

    InterruptWatch (const InterruptWatch&) = delete;
    InterruptWatch& operator= (const InterruptWatch&) = delete;

    /** Whether Ctrl-C was pressed since the watch began. Safe from any thread. */
    bool interrupted() const;

private:
    unsigned startedAt;
};

/** The exit status of a command stopped by Ctrl-C: 128 + SIGINT, as shells report a program the signal
    ended, so scripts that run kivo in a loop stop too. */
constexpr int interruptedStatus = 130;

} // namespace kivo::tool
