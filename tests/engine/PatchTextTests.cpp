#include "engine/Patch.h"

#include <gtest/gtest.h>

TEST (PatchText, DefaultRoundTrip)
{
    kivo::Patch p;
    EXPECT_EQ (kivo::Patch::deserialize (p.serialize()), p);
}
