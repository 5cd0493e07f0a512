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

} // namespace kivo
