#pragma once

#include <array>
#include <string_view>

namespace kivo
{

constexpr int numScaleDegrees = 7;
constexpr int numScales = 3;

/** Semitones above the root of each of the seven degrees, by scale index. */
constexpr std::array<std::array<int, numScaleDegrees>, numScales> scaleSteps { {
    { 0, 2, 3, 5, 7, 8, 10 }, // natural minor
    { 0, 2, 3, 5, 7, 9, 10 }, // dorian
    { 0, 1, 3, 5, 7, 8, 10 }, // phrygian
} };

constexpr std::array<std::string_view, numScales> scaleNames { "natural minor", "dorian", "phrygian" };

constexpr std::array<std::string_view, 12> keyNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

} // namespace kivo
