#pragma once

#include "Note.h"

#include <string>
#include <vector>

namespace kivo
{

constexpr int stepsPerBar = 16;

/** A loop of notes in a key and scale; the defaults are those of a melody not yet generated. */
struct Melody
{
    int root = 9;          // pitch class of the key, 0 = C
    int scale = 0;         // index into `scaleSteps`
    std::string scaleName; // from `scaleNames`
    float bpm = 122.0f;
    int bars = 4;
    std::vector<Note> notes; // sorted by start, stable

    /** The key name of `root` (taken modulo 12, always non-negative), a space and `scaleName`. */
    std::string keyName() const;

    bool operator== (const Melody&) const = default;
};

} // namespace kivo
