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

/** The kit algorithms: 1 the first; 2 adds clap types, FM hats and the metal hit; 3, the current one,
    lets every voice ring out and start and end without a click, plays a ride cymbal as the ride and
    voices the hats darker. */
constexpr int firstKitVersion = 1;
constexpr int metalKitVersion = 2;
constexpr int currentKitVersion = 3;

/** The seed of the kit that belongs to the sound `code`: combine(key.hash("drums"), hashName(code)). */
std::uint64_t kitSeed (const UserKey& key, std::string_view code);

/** A new kit for a sound, made with the current algorithm and the user's DNA brightness. */
DrumKit generateKit (const UserKey& key, std::string_view code, float sampleRate, int style, bool allowMetal);

/** The kit generator. A pure function of its arguments: saved projects store the seed, brightness,
    style and version and rebuild the identical kit. `version` selects the algorithm: below 1 reads as 1,
    above `currentKitVersion` as the current one; `allowMetal` lets versions 2 and up replace the rim by
    a metal hit. */
DrumKit generateKitSeeded (std::uint64_t seed, float bright, float sampleRate, int style, bool allowMetal, int version);

} // namespace kivo
