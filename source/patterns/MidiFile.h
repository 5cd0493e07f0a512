#pragma once

#include "DrumPattern.h"
#include "Note.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kivo
{

constexpr int midiTicksPerQuarter = 96;
constexpr int midiTicksPerStep = 24;
constexpr int gmDrumChannel = 9; // channel 10 as musicians count

/** A format-0 Standard MIDI File of `notes` (sixteenth-note steps) on `channel` (its low four bits), with
    a track name, a tempo and 4/4. A tempo that is not a positive finite number is written as 120 bpm;
    one too slow for the 24-bit tempo field as the slowest that fits. */
std::vector<std::uint8_t> toMidiFile (const std::vector<Note>& notes, float bpm, std::string_view name, int channel);

/** The groove as a General MIDI drum track named "Drums" on channel 10, one step per hit; swing is not
    written. */
std::vector<std::uint8_t> drumsToMidi (const DrumPattern& pattern, float bpm);

/** `toMidiFile` as a loop a DAW can repeat: the track ends exactly at `bars` bars (at least one), a note
    that would ring past that end is released at it, and a note starting at or after it is left out. */
std::vector<std::uint8_t> toLoopMidiFile (const std::vector<Note>& notes, int bars, float bpm, std::string_view name,
                                          int channel);

/** How many ticks the groove's swing delays an odd step by, as the preview plays it ((swing - 0.5) * 2
    steps), rounded to the nearest tick; 0 for a swing that is not a number. */
int swingTicks (float swing);

/** `drumsToMidi` as a loop of the pattern's bars, each odd-step hit delayed by `swingTicks`, so the hits land
    where the preview plays them; the track ends exactly at the loop's end. */
std::vector<std::uint8_t> drumsToLoopMidi (const DrumPattern& pattern, float bpm);

} // namespace kivo
