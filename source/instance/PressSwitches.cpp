/*
 * Counts each off-to-on move of a switch as one press; take hands the count over and zeroes it in
 * one atomic step.
 */
#include "PressSwitches.h"

namespace kivo
{

void PressSwitches::moved (Press press, bool on, bool restoring)
{
    const auto i = (std::size_t) press;
    // The latch follows the switch even while restoring, so a later on after a restored on counts
    // nothing.
    if (! latches[i].exchange (on) && on && ! restoring)
        presses[i].fetch_add (1);
}

int PressSwitches::take (Press press)
{
    return presses[(std::size_t) press].exchange (0);
}

} // namespace kivo
