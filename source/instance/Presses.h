#pragma once

#include "Mode.h"
#include "SoundJobs.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace kivo
{

/** The momentary switches a host turns on for a press. */
enum class Press
{
    newSound,
    moreLike,
    undo,
    redo
};

/** Counts presses of the switches: a switch turned on from off is one press. The host may move a switch
    on any thread, the audio thread included, so moving one only touches atomics; whoever takes the
    presses does the work. */
class PressSwitches
{
public:
    static constexpr std::size_t numSwitches = 4;

    /** The switch now reads `on`. A restored project carries its switches as they were saved: with
        `restoring` the position is kept and no press counted. Any thread. */
    void moved (Press press, bool on, bool restoring);

    /** The presses of `press` since the last call. */
    int take (Press press);

private:
    std::array<std::atomic<bool>, numSwitches> latches {};
    std::array<std::atomic<int>, numSwitches> presses {};
};

/** The parameters a press is made with, as they stand when it is taken. */
struct PressSettings
{
    Mode mode = Mode::synth;
    /** The category code; -1 lets the generator choose. */
    int category = -1;
    int style = 0;
};

/** Starts the jobs of the presses made since the last call. New Sound in Drums mode gives the current
    sound a new kit and groove (a player in Drums mode keeps the kit under their fingers otherwise);
    More Like This varies synth sounds only. */
void takePresses (PressSwitches& switches, SoundJobs& sounds, const PressSettings& settings);

/** The first sound, when the instance is about to play and nothing was restored or asked for. */
void makeFirstSoundIfDue (SoundJobs& sounds, const PressSettings& settings);

} // namespace kivo
