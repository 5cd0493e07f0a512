/*
 * Counts switch presses with atomics: moved counts a move from off to on, and take returns the
 * count for one switch and clears it.
 */
#include "PressSwitches.h"

#include "Parameters.h"

#include <utility>

std::optional<Press> PressSwitches::switchOf (const juce::String& parameterID)
{
    static const std::pair<const char*, Press> switches[] { { parameterIds::newSound, Press::newSound },
                                                            { parameterIds::moreLike, Press::moreLike },
                                                            { parameterIds::undo, Press::undo },
                                                            { parameterIds::redo, Press::redo } };
    for (const auto& [id, press] : switches)
        if (parameterID == id)
            return press;
    return std::nullopt;
}

void PressSwitches::moved (Press press, bool on, bool restoring)
{
    const auto i = (std::size_t) press;
    // exchange stores the new position even while restoring, so a switch restored as on and then
    // moved on again counts nothing. Only a move from off to on counts.
    if (! latches[i].exchange (on) && on && ! restoring)
        presses[i].fetch_add (1);
}

int PressSwitches::take (Press press)
{
    return presses[(std::size_t) press].exchange (0);
}
