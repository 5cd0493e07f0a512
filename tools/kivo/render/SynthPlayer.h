#pragma once

#include "engine/Patch.h"

#include <array>
#include <vector>

namespace kivo::tool
{

/** One timed instruction for the synth. At the same sample, releases come before new notes, so that a
    note repeated back to back is struck again rather than released at once. */
struct NoteEvent
{
    enum Kind : int { noteOff = 0, allNotesOff = 1, noteOn = 2 };

    double seconds = 0.0;
    Kind kind = noteOn;
    int note = 60;
    float velocity = 1.0f; // 0..1
};

using Stereo = std::array<std::vector<float>, 2>;

/** Plays the events through a synth with the patch at the sample rate (the tempo sets the delay's
    divisions), for at least `minSeconds` and past the last event, then on until the release and effect
    tails have fallen silent (at most `maxTailSeconds` more). */
Stereo playNotes (const Patch& patch, std::vector<NoteEvent> events, float sampleRate, float bpm, double minSeconds);

constexpr double maxTailSeconds = 12.0;

/** The highest sample of either channel from `from` up to `to`. */
float peakOf (const Stereo& audio, std::size_t from, std::size_t to);

/** Scales the audio down when its peak would come too close to full scale; quieter audio is untouched. */
void makePeakSafe (Stereo& audio);

constexpr float safePeak = 0.98f;

} // namespace kivo::tool
