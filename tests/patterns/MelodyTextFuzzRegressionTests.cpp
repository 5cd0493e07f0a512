// Inputs the melody text fuzz target found, kept as regular tests.
#include "patterns/MelodyText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

struct TempoCase
{
    const char* text;
    float bpm;
};

// A tempo field beyond the float range read as infinity, which writes as "inf" and then reads as 0:
// the saved melody changed with every save. Out of range is no tempo, like "inf" itself.
constexpr TempoCase tempoCases[] {
    { "0|dorian|1e39|4|", 0.0f },
    { "0|dorian|-1e39|4|", 0.0f },
    { "0|dorian|2222222222222222222222222222222222222222222222222222222222222222222222222222222222|4|", 0.0f },
    { "0|dorian|3.4e38|4|", 3.4e38f },
    { "0|dorian|124|4|", 124.0f },
};

} // namespace

TEST (MelodyTextFuzzRegression, TempoOutsideTheFloatRangeIsNoTempoAndTheTextStaysStable)
{
    for (const auto& c : tempoCases)
    {
        const auto melody = kivo::melodyFromText (c.text);
        EXPECT_TRUE (std::isfinite (melody.bpm)) << c.text;
        EXPECT_EQ (melody.bpm, c.bpm) << c.text;

        const auto text = kivo::melodyToText (melody);
        EXPECT_EQ (kivo::melodyToText (kivo::melodyFromText (text)), text) << c.text;
    }
}
