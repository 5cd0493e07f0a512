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
    // A tempo with more digits than the writer keeps came back rounded after a save, so a project
    // saved and reopened twice played another tempo than after once. It reads as it will be saved.
    { "0|dorian|123.456789|4|", 123.457f },
    { "0|dorian|0.1234567|4|", 0.123457f },
    { "0|dorian|3.4028234e38|4|", 3.40282e38f },
    // Just under the largest float, six digits round past it: no tempo, as beyond the range.
    { "0|dorian|3.402825e38|4|", 0.0f },
};

} // namespace

TEST (MelodyTextFuzzRegression, TempoReadsAsItWillBeSavedAndOutsideTheFloatRangeIsNoTempo)
{
    for (const auto& c : tempoCases)
    {
        const auto melody = kivo::melodyFromText (c.text);
        EXPECT_TRUE (std::isfinite (melody.bpm)) << c.text;
        EXPECT_EQ (melody.bpm, c.bpm) << c.text;

        const auto text = kivo::melodyToText (melody);
        EXPECT_EQ (kivo::melodyToText (kivo::melodyFromText (text)), text) << c.text;
        EXPECT_EQ (kivo::melodyFromText (text), melody) << c.text;
    }
}
