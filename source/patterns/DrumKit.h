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

/** The kit algorithms: 1 the first; 2 adds clap types, FM hats and the metal hit; 3 lets every voice
    ring out and start and end without a click, plays a ride cymbal as the ride and voices the hats
    darker; 4, the current one, is version 3 made at `kitReferenceRate` and converted to the rate it
    plays at, so a kit is the same sound at every rate (identical to version 3 at the reference rate). */
constexpr int firstKitVersion = 1;
constexpr int metalKitVersion = 2;
constexpr int referenceRateKitVersion = 4;
constexpr int currentKitVersion = 4;

/** The rate kits of `referenceRateKitVersion` and later are synthesised at, whatever the host runs at:
    their noise and the far ends of their tails would otherwise come out a little different at every
    rate (one-shots a few per cent longer or shorter at 44.1 kHz than at 48 kHz). */
constexpr float kitReferenceRate = 48000.0f;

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
