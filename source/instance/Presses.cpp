/*
 * Turns counted switch presses into sound jobs, using the settings as they stand. Each press is
 * one job, and presses are taken in a fixed order: new sound, more like, undo, redo.
 */
#include "Presses.h"

namespace kivo
{

namespace
{
// Passed as the category so the generator picks one.
constexpr int chooseCategory = -1;

void newSound (SoundJobs& sounds, const PressSettings& settings)
{
    const bool drums = settings.mode == Mode::drums;
    // In Drums mode with no sound yet, a whole new sound is made with the drums flag instead of a
    // kit.
    if (drums && sounds.material() != nullptr)
        sounds.newKit (settings.style);
    else
        sounds.newSound (settings.category, settings.style, drums);
}
} // namespace

void PressSwitches::moved (Press press, bool on, bool restoring)
{
    const auto i = (std::size_t) press;
    if (! latches[i].exchange (on) && on && ! restoring)
        presses[i].fetch_add (1);
}

int PressSwitches::take (Press press)
{
    return presses[(std::size_t) press].exchange (0);
}

void takePresses (PressSwitches& switches, SoundJobs& sounds, const PressSettings& settings)
{
    for (int n = switches.take (Press::newSound); n > 0; --n)
        newSound (sounds, settings);
    // In Drums mode these presses are still taken, so they are discarded rather than kept for
    // later.
    for (int n = switches.take (Press::moreLike); n > 0; --n)
        if (settings.mode == Mode::synth)
            sounds.moreLikeThis();
    for (int n = switches.take (Press::undo); n > 0; --n)
        sounds.undo();
    for (int n = switches.take (Press::redo); n > 0; --n)
        sounds.redo();
}

void makeFirstSoundIfDue (SoundJobs& sounds, const PressSettings& settings)
{
    // The first sound always lets the generator choose its category, whatever the category
    // parameter says.
    if (sounds.needsFirstSound())
        sounds.newSound (chooseCategory, settings.style, settings.mode == Mode::drums);
}

} // namespace kivo
