/*
 * Pins the seeded generator and its hash helpers to golden values, so anything rebuilt from a seed
 * comes out the same. Each expected value is checked exactly, and floats are checked by their
 * bits. It also checks that fork gives the same child stream for the same parent state and name,
 * and moves the parent on by one draw. The edge cases cover the ranges of uniform and range,
 * below(1), and weights of zero in pickWeighted.
 */
#include "seed/Rng.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>

using namespace kivo;

namespace
{
    // Compares floats by their exact bit pattern, so a golden float must match bit for bit rather
    // than within a tolerance.
    std::uint32_t bitsOf (float x) { return std::bit_cast<std::uint32_t> (x); }
}

// Values derived independently from the formulas (64-bit masking, float32 rounding per operation).
TEST (Rng, HashFunctionsMatchGoldenValues)
{
    struct Case { const char* what; std::uint64_t actual, expected; };
    const std::array<Case, 8> cases {{
        { "mix64(0)", mix64 (0), 0 },
        { "mix64(1)", mix64 (1), 0x5692161d100b05e5ull },
        { "splitmix(0)", splitmix (0), 0xe220a8397b1dcdafull },
        { "fnv1a64(a)", fnv1a64 ("a", fnvOffsetBasis), 0xaf63dc4c8601ec8cull },
        { "hashName()", hashName (""), 0xc3817c016ba4ff30ull },
        { "hashName(a)", hashName ("a"), 0x5f29c2aadd9b8527ull },
        { "hashName(dna)", hashName ("dna"), 0x7dfd2af5c66682cbull },
        { "combine(1,2)", combine (1, 2), 0xa3efbcce2e044f84ull },
    }};
    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected) << c.what;

    // With no bytes to fold in, fnv1a64 returns the start it was given, so 1234 comes back as
    // 1234.
    EXPECT_EQ (fnv1a64 ("", 1234), 1234u);
}

TEST (Rng, DrawsMatchGoldenValues)
{
    Rng a (42);
    EXPECT_EQ (a.next(), 0xbdd732262feb6e95ull);
    EXPECT_EQ (a.next(), 0x28efe333b266f103ull);
    EXPECT_EQ (a.next(), 0x47526757130f9f52ull);
    EXPECT_EQ (Rng (42).uniform(), 0.7415648787718233);
    // A fresh generator's first draw equals splitmix of its seed.
    EXPECT_EQ (Rng (5).next(), splitmix (5));

    // Every operation below starts from the same state, so each consumes the same first draw.
    EXPECT_EQ (bitsOf (Rng (7).range (-2.5f, 0.5f)), 0xbfaa4e2du);
    EXPECT_EQ (bitsOf (Rng (7).logRange (2.0f, 28.0f)), 0x40b30cd9u);
    EXPECT_DOUBLE_EQ (Rng (7).gauss(), 1.36499229745537);

    // Unlike the lines above, these four draws come one after another from a single generator.
    Rng b (7);
    const std::array<int, 4> below { b.below (6), b.below (6), b.below (6), b.below (6) };
    EXPECT_EQ (below, (std::array<int, 4> { 3, 0, 0, 3 }));

    Rng c (7);
    constexpr std::array<float, 4> weights { 1.0f, 2.0f, 3.0f, 4.0f };
    std::array<int, 5> picks {};
    for (auto& p : picks)
        p = c.pickWeighted (weights);
    EXPECT_EQ (picks, (std::array<int, 5> { 2, 0, 3, 2, 2 }));

    // The child and the parent draw different values after the fork.
    Rng parent (7);
    auto child = parent.fork ("variant");
    EXPECT_EQ (child.next(), 0xec8f479b5ee2997dull);
    EXPECT_EQ (parent.next(), 0x044c3cd7f43c661cull);
}

TEST (Rng, ForksAreReproducibleAndIndependent)
{
    Rng a (99), b (99);
    EXPECT_EQ (a.fork ("attempt").next(), b.fork ("attempt").next());

    Rng parent (99);
    auto first = parent.fork ("attempt");
    auto second = parent.fork ("attempt");
    // The first fork moves the parent on, so a second fork with the same name starts from a
    // different state.
    EXPECT_NE (first.next(), second.next());

    // The parent moves on by exactly one draw, whatever the child draws.
    Rng forked (99), plain (99);
    auto child = forked.fork ("x");
    for (int i = 0; i < 10; ++i)
        child.next();
    plain.next();
    EXPECT_EQ (forked.next(), plain.next());
}

TEST (Rng, EdgeCases)
{
    Rng a (3), b (3);
    EXPECT_EQ (a.below (1), 0);
    b.next();
    EXPECT_EQ (a.next(), b.next()) << "below(1) still consumes a draw";

    Rng c (11);
    for (int i = 0; i < 10000; ++i)
    {
        const double u = c.uniform();
        ASSERT_GE (u, 0.0);
        ASSERT_LT (u, 1.0);
    }

    // A weight of zero is never picked: the only nonzero weight wins every time, whether it is
    // last or first.
    constexpr std::array<float, 3> lastOnly { 0.0f, 0.0f, 5.0f };
    constexpr std::array<float, 3> firstOnly { 1.0f, 0.0f, 0.0f };
    Rng d (12);
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_EQ (d.pickWeighted (lastOnly), 2);
        ASSERT_EQ (d.pickWeighted (firstOnly), 0);
    }

    Rng e (13);
    for (int i = 0; i < 10000; ++i)
    {
        const float x = e.range (0.25f, 0.75f);
        ASSERT_GE (x, 0.25f);
        // range's upper bound is checked as inclusive, while uniform's upper bound above is
        // exclusive.
        ASSERT_LE (x, 0.75f);
    }
}
