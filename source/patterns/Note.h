#pragma once

namespace kivo
{

/** One note of a melody on the grid of sixteenth-note steps. */
struct Note
{
    int start = 0;    // onset in steps from the start of the loop
    int length = 1;   // duration in steps
    int pitch = 60;   // MIDI note number
    int velocity = 100;

    bool operator== (const Note&) const = default;
};

} // namespace kivo
