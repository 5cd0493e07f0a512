/*
 * Tests SoundGenerator::makeCode. It must give fixed codes for fixed counters, both for the key
 * "kivo" and for a default-constructed key. Every code must follow a nine-character letter and
 * digit pattern. The same counter must always give the same code, and two keys must almost never
 * agree.
 */
#include "generator/SoundGenerator.h"

#include <gtest/gtest.h>

#include <cctype>

using namespace kivo;

TEST (SoundCode, MatchesGoldenValues)
{
    const SoundGenerator kivo (UserKey::fromString ("kivo"));
    const SoundGenerator zero (UserKey {});
    struct Case { const SoundGenerator& generator; std::uint64_t counter; const char* expected; };
    // The "kivo" codes are the ones PatchGeneratorTests uses as candidate codes.
    const Case cases[] = {
        { kivo, 0, "GQ26SXU94" }, { kivo, 1, "XP88XSP78" }, { kivo, 2, "MT25YEY89" }, { kivo, 3, "LM28BZF94" },
        { zero, 0, "MR86XEY69" }, { zero, 1, "JV99YKP99" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.generator.makeCode (c.counter), c.expected) << c.counter;
}

TEST (SoundCode, FollowsThePatternAndRepeats)
{
    const SoundGenerator a (UserKey::fromString ("a")), b (UserKey::fromString ("b"));
    const std::string_view pattern = "LLDDLLLDD";
    int differences = 0;
    for (std::uint64_t n = 0; n < 500; ++n)
    {
        const auto code = a.makeCode (n);
        ASSERT_EQ (code.size(), 9u);
        for (std::size_t i = 0; i < 9; ++i)
        {
            const char c = code[i];
            if (pattern[i] == 'L')
                EXPECT_TRUE (std::isupper ((unsigned char) c) && c != 'I' && c != 'O') << code;
            else
                EXPECT_TRUE (c >= '2' && c <= '9') << code;
        }
        EXPECT_EQ (code, a.makeCode (n));
        differences += code != b.makeCode (n);
    }
    // At least 491 of the 500 counters must give different codes under keys "a" and "b", which
    // leaves room for a few chance matches.
    EXPECT_GT (differences, 490);
}
