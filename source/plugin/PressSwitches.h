#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <optional>

/** The momentary switches a host turns on for a press. */
enum class Press
{
    newSound,
    moreLike,
    undo,
    redo
};

/** Counts presses of the switches: a switch turned on from off is one press. The host may move a switch
    on any thread, the audio thread included, so moving one only touches atomics; the message thread
    takes the presses and does the work. */
class PressSwitches
{
public:
    /** The switch the parameter `parameterID` is, if it is one. */
    static std::optional<Press> switchOf (const juce::String& parameterID);

    /** The switch now reads `on`. A restored project carries its switches as they were saved: with
        `restoring` the position is kept and no press counted. Any thread. */
    void moved (Press press, bool on, bool restoring);

    /** The presses of `press` since the last call. Message thread. */
    int take (Press press);

private:
    static constexpr std::size_t numSwitches = 4;
    std::array<std::atomic<bool>, numSwitches> latches {};
    std::array<std::atomic<int>, numSwitches> presses {};
};
