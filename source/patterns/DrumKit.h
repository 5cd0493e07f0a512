#pragma once

#include "DrumVoices.h"
#include "seed/UserKey.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kivo
{

/** Nine mono one-shots, indexed by `DrumVoice`, each with a stereo position and a level. */
struct DrumKit
{
    std::array<std::vector<float>, numDrumVoices> samples; // peak-normalised, at the rate the kit was made for
    std::array<float, numDrumVoices> pan {};               // −1 left … +1 right
    std::array<float, numDrumVoices> gain {};

    bool operator== (const DrumKit&) const = default;
};

/** The first kit algorithm, and the current one (clap types, metal voice). */
constexpr int firstKitVersion = 1;
constexpr int currentKitVersion = 2;

/** The seed of the kit that belongs to the sound `code`: combine(key.hash("drums"), hashName(code)). */
std::uint64_t kitSeed (const UserKey& key, std::string_view code);

/** A new kit for a sound, made with the current algorithm and the user's DNA brightness. */
DrumKit generateKit (const UserKey& key, std::string_view code, float sampleRate, int style, bool allowMetal);

/** The kit generator. A pure function of its arguments: saved projects store the seed, brightness,
    style and version and rebuild the identical kit. `version` below 2 selects the first algorithm,
    2 and above the current one; `allowMetal` lets the current algorithm replace the rim by a metal hit. */
DrumKit generateKitSeeded (std::uint64_t seed, float bright, float sampleRate, int style, bool allowMetal, int version);

} // namespace kivo
