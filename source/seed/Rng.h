#pragma once

#include "Draws.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace kivo
{

// Every generated value in the instrument comes from these streams. Saved projects regenerate kits,
// grooves and sounds from stored seeds, so each formula, draw order and rounding here is permanent.

constexpr std::uint64_t goldenIncrement = 0x9e3779b97f4a7c15ull;
constexpr std::uint64_t fnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t fnvPrime = 0x100000001b3ull;

/** The splitmix64 output function. */
constexpr std::uint64_t mix64 (std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

/** What a splitmix64 generator whose state is x returns next. */
constexpr std::uint64_t splitmix (std::uint64_t x) { return mix64 (x + goldenIncrement); }

constexpr std::uint64_t fnv1a64 (std::string_view bytes, std::uint64_t start)
{
    auto h = start;
    for (const char c : bytes)
        h = (h ^ (std::uint64_t) (unsigned char) c) * fnvPrime;
    return h;
}

constexpr std::uint64_t hashName (std::string_view text) { return splitmix (fnv1a64 (text, fnvOffsetBasis)); }

constexpr std::uint64_t combine (std::uint64_t a, std::uint64_t b)
{
    return splitmix (a ^ (b + goldenIncrement + (a << 6) + (a >> 2)));
}

/** A splitmix64 stream with named forks. Copying it copies the stream. */
class Rng
{
public:
    explicit constexpr Rng (std::uint64_t seed) : state (seed) {}

    constexpr std::uint64_t next()
    {
        state += goldenIncrement;
        return mix64 (state);
    }

    /** In [0, 1), 53 bits. */
    constexpr double uniform() { return uniformOf (next()); }

    /** lo + (hi - lo) * u in single precision with one rounding; may return hi through rounding. */
    float range (float lo, float hi);

    /** lo * (hi / lo)^u in single precision; callers pass 0 < lo < hi. */
    float logRange (float lo, float hi);

    bool chance (double p) { return uniform() < p; }

    /** next() modulo n; n >= 1. Consumes one draw even when n is 1. */
    int below (int n) { return (int) (next() % (std::uint64_t) n); }

    /** A standard normal value (Box-Muller, cosine branch); consumes two draws. */
    double gauss();

    /** An index chosen with probability proportional to its weight; consumes exactly one draw. */
    int pickWeighted (std::span<const float> weights);

    /** A child stream; the parent advances by exactly one draw. */
    Rng fork (std::string_view name) { return Rng (combine (next(), hashName (name))); }

    constexpr std::uint64_t getState() const { return state; }

private:
    std::uint64_t state;
};

} // namespace kivo
