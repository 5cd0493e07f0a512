#pragma once

#include "Mode.h"
#include "PressSwitches.h"
#include "SoundJobs.h"

namespace kivo
{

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
