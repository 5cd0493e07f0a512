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

/** One DNA field by name, for listings; every value (int or float) is exact as a double. */
struct DnaField
{
    std::string_view name;
    double value = 0.0;
};

/** The ten fields in draw order. */
std::array<DnaField, 10> dnaFields (const UserDna& dna);

} // namespace kivo
