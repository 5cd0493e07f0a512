/*
 * Pins how a key is made from text, how it hashes names, and how it is written as hex and read
 * back. It checks that fromHex refuses bad text and then leaves the key exactly as it was. It also
 * pins the DNA drawn from a key, and checks that each DNA field stays in its range and repeats for
 * the same key.
 */
#include "seed/Rng.h"
#include "seed/UserDna.h"
#include "seed/UserKey.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

using namespace kivo;

namespace
{
    // Compares floats by their exact bit pattern, so the golden DNA values must match bit for bit.
    std::uint32_t bitsOf (float x) { return std::bit_cast<std::uint32_t> (x); }
    // Sixty-four hex digits, two for each byte of the key, whose last byte is bytes[31].
    const std::string zeroHex (64, '0');
}

// Derived independently from the formulas.
TEST (UserKey, FromStringAndHashMatchGoldenValues)
{
    const auto key = UserKey::fromString ("kivo");
    EXPECT_EQ (key.toHex(), "2f6f1ef1a4b9f14da5efceb552d40d265662bdf4a7434f6e86df2f5793cb746d");
    EXPECT_EQ (key.hash ("sound"), 0x298dea41d0c11159ull);
    EXPECT_EQ (key.hash (""), 0x112166e166ef2a1cull);
    EXPECT_EQ (UserKey {}.hash ("dna"), 0x34baddf61e2273c8ull);
    // The same key hashes different names to different values.
    EXPECT_NE (key.hash ("sound"), key.hash ("code"));
}

TEST (UserKey, HexRoundTripAndZeroKey)
{
    EXPECT_EQ (UserKey {}.toHex(), zeroHex);
    EXPECT_TRUE (UserKey {}.isZero());

    // parsed starts from a nonzero key, so a successful parse has to overwrite every byte for the
    // equality below to hold.
    UserKey parsed = UserKey::fromString ("something");
    ASSERT_TRUE (UserKey::fromHex (zeroHex, parsed));
    EXPECT_EQ (parsed, UserKey {});

    // The round trip includes the key made from empty text.
    for (const char* text : { "a", "b", "a longer text", "" })
    {
        const auto key = UserKey::fromString (text);
        UserKey back;
        ASSERT_TRUE (UserKey::fromHex (key.toHex(), back));
        EXPECT_EQ (back, key) << text;
    }

    UserKey upper;
    // Uppercase digits are accepted: "AB" becomes 0xab in byte 0, and "FF" becomes 0xff in the
    // last byte.
    ASSERT_TRUE (UserKey::fromHex ("AB" + std::string (62, 'F'), upper));
    EXPECT_EQ (upper.bytes[0], 0xab);
    EXPECT_EQ (upper.bytes[31], 0xff);
}

TEST (UserKey, FromHexRejectsMalformedText)
{
    const auto original = UserKey::fromString ("keep");
    struct Case { std::string text; };
    // Text of the wrong length is refused, whether it has 63 characters, 65 characters or none.
    const Case untouched[] = { { std::string (63, '1') }, { std::string (65, '1') }, { "" } };
    for (const auto& c : untouched)
    {
        auto key = original;
        EXPECT_FALSE (UserKey::fromHex (c.text, key)) << c.text.size();
        EXPECT_EQ (key, original);
    }

    auto key = original;
    EXPECT_FALSE (UserKey::fromHex ("zz" + std::string (62, '0'), key));
    EXPECT_EQ (key, original) << "nothing stored before the failing first pair";

    // Blanks and signs are not digits. A failing later pair leaves the key whole, not half
    // overwritten by the pairs before it.
    for (const char* pair : { " 1", "+1", "-1" })
    {
        auto k = original;
        // The bad pair stands in for byte 1, after a valid "00" for byte 0.
        EXPECT_FALSE (UserKey::fromHex ("00" + std::string (pair) + std::string (60, '0'), k)) << pair;
        EXPECT_EQ (k, original) << pair;
    }

    // A pair whose second character is not a digit reads as one digit.
    UserKey oneDigit;
    ASSERT_TRUE (UserKey::fromHex ("a/" + std::string (62, '0'), oneDigit));
    EXPECT_EQ (oneDigit.bytes[0], 0x0a);
    UserKey hexPrefix;
    // By the same rule, "0x" reads as the single digit 0, so byte 0 is 0x00.
    ASSERT_TRUE (UserKey::fromHex ("0x" + std::string (62, '0'), hexPrefix));
    EXPECT_EQ (hexPrefix.bytes[0], 0x00);
}

TEST (UserKey, RandomKeysDiffer)
{
    // Two calls are expected to give different keys.
    EXPECT_NE (UserKey::random(), UserKey::random());
}

TEST (UserDna, MatchesGoldenValues)
{
    const auto dna = UserDna::fromKey (UserKey::fromString ("kivo"));
    EXPECT_EQ (dna.waveTypeA, 1);
    EXPECT_EQ (dna.waveTypeB, 1);

    struct Case { const char* name; std::uint32_t bits; };
    const Case floats[] = {
        { "tilt", 0x3ebd474au }, { "formantCenter", 0x41d647edu }, { "formantGain", 0x3faa6c00u },
        { "oddEven", 0xbeb5b85cu }, { "grit", 0x3e012c65u }, { "detune", 0x3f32c178u },
        { "space", 0x3f584d57u }, { "brightness", 0x3efd9560u },
    };
    // The fields come by name in a fixed order: waveTypeA, then waveTypeB, then the eight floats
    // in the order of the table above. That is why the float checks start at index 2.
    const auto fields = dnaFields (dna);
    EXPECT_EQ (fields[0].name, "waveTypeA");
    EXPECT_EQ (fields[0].value, 1.0);
    for (std::size_t i = 0; i < std::size (floats); ++i)
    {
        EXPECT_EQ (fields[i + 2].name, floats[i].name);
        // The field's value is narrowed back to float, so its bits can be compared with the golden
        // pattern.
        EXPECT_EQ (bitsOf ((float) fields[i + 2].value), floats[i].bits) << floats[i].name;
    }
}

TEST (UserDna, ValuesStayInTheirRangesAndRepeat)
{
    for (int i = 0; i < 200; ++i)
    {
        const auto key = UserKey::fromString (std::to_string (i));
        const auto dna = UserDna::fromKey (key);
        // fromKey depends only on the key, so making the DNA twice gives the same result.
        ASSERT_EQ (dna, UserDna::fromKey (key));
        EXPECT_TRUE (dna.waveTypeA >= 0 && dna.waveTypeA <= 5);
        EXPECT_TRUE (dna.waveTypeB >= 0 && dna.waveTypeB <= 5);
        EXPECT_TRUE (dna.tilt >= -2.5f && dna.tilt <= 0.5f);
        EXPECT_TRUE (dna.formantCenter >= 2.0f && dna.formantCenter <= 28.0f);
        EXPECT_TRUE (dna.formantGain >= 0.0f && dna.formantGain <= 2.5f);
        EXPECT_TRUE (dna.oddEven >= -0.8f && dna.oddEven <= 0.6f);
        for (const float unit : { dna.grit, dna.detune, dna.space })
            EXPECT_TRUE (unit >= 0.0f && unit <= 1.0f);
        EXPECT_TRUE (dna.brightness >= -0.7f && dna.brightness <= 0.7f);
    }
}
