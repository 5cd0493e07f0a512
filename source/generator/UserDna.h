#pragma once

#include "UserKey.h"

#include <array>
#include <string_view>

namespace kivo
{

/** Ten per-user bias values drawn from the key. They pull a few generated values towards the
    user's own preferences, so one user's sounds share a family resemblance. */
struct UserDna
{
    int waveTypeA = 0;
    int waveTypeB = 0;
    float tilt = 0.0f;
    float formantCenter = 0.0f;
    float formantGain = 0.0f;
    float oddEven = 0.0f;
    float grit = 0.0f;
    float detune = 0.0f;
    float space = 0.0f;
    float brightness = 0.0f;

    static UserDna fromKey (const UserKey& key);

    bool operator== (const UserDna&) const = default;
};

/** The field names in draw order, for listings. */
constexpr std::array<std::string_view, 10> dnaFieldNames {
    "waveTypeA", "waveTypeB", "tilt", "formantCenter", "formantGain",
    "oddEven", "grit", "detune", "space", "brightness"
};

/** The eight float fields in draw order (`tilt` … `brightness`), matching dnaFieldNames[2 …]. */
std::array<float, 8> dnaFloatFields (const UserDna& dna);

} // namespace kivo
