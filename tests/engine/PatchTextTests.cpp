/*
 * Tests the patch text format and its sanitizing. serialize writes one key=value line per field,
 * deserialize reads such lines back into a patch that sanitize no longer changes, and sanitize
 * clamps ranged fields and replaces NaN floats with defaults. The random patches are built by
 * walking forEachField, so every field that walk reaches takes part in the round-trip checks.
 * Fixed seeds make each random test repeat the same patches on every run.
 */
#include "engine/Patch.h"
#include "engine/PatchFields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using kivo::Patch;

namespace
{

/** A patch whose every numeric field is drawn anywhere inside (and at the edges of) its range. */
Patch randomSanitizedPatch (std::mt19937& random)
{
    Patch patch;
    kivo::forEachField ([&] (const std::string&, auto field, kivo::FieldRange range)
    {
        auto& value = field (patch);
        using T = std::remove_reference_t<decltype (value)>;
        // Fields without a clamped range draw from -1000 to 1000, so sanitize and the writer also
        // meet large, negative and fractional values.
        const double lo = range.clamped ? range.lo : -1000.0;
        const double hi = range.clamped ? range.hi : 1000.0;
        // One draw in six picks lo and one picks hi, so exact range edges come up often; edges 2
        // to 5 give a uniform value between them.
        const int edge = std::uniform_int_distribution<int> (0, 5) (random);
        const double x = edge == 0 ? lo : edge == 1 ? hi : std::uniform_real_distribution<double> (lo, hi) (random);
        // Integer fields take the nearest whole value, so 2.6 becomes 3 before sanitize sees it.
        if constexpr (std::is_floating_point_v<T>)
            value = (T) x;
        else
            value = (T) std::lround (x);
    });
    // The strings are set after the walk because it covers only numeric fields; an empty parent
    // half the time tests both an empty and a filled parent line.
    patch.code = "KM42PRT57";
    patch.parent = random() % 2 ? "" : "AB23CDE45";
    // Sanitizing last makes the patch one that sanitize leaves alone, so the patch read back from
    // its text can equal it bit for bit.
    patch.sanitize();
    return patch;
}

// deserialize starts from the default patch, so any field the text does not name keeps its
// default, as the empty-text case with cutoff 1000 shows.
Patch withLine (const std::string& text) { return Patch::deserialize (text); }

} // namespace

TEST (Patch, DefaultIsSanitizedAndWritesKnownLines)
{
    Patch patch;
    Patch sanitized = patch;
    sanitized.sanitize();
    // A default patch already lies inside every range, so sanitize must leave it equal.
    EXPECT_EQ (sanitized, patch);

    const auto text = patch.serialize();
    // The first 44 characters fix the head order: code, parent, version, category and style, then
    // the fields that begin with w.
    EXPECT_EQ (text.substr (0, 44), "code=\nparent=\nversion=1\ncategory=0\nstyle=0\nw");
    for (const char* line : { "\ncutoff=1000\n", "\nwamix=0\n", "\nwaa00=0.5\n", "\naA=0.00200000009\n",
                              "\nfx2=2\n", "\nmod3amt=0\n", "\nwbph=0\n", "\ncrushAmt=0\n" })
        EXPECT_NE (text.find (line), std::string::npos) << line;
    // Every line ends in a newline, the last one included.
    EXPECT_EQ (text.back(), '\n');
}

TEST (Patch, SanitizeClampsAndReplacesNaN)
{
    Patch patch;
    // Every float field is set to NaN, and each must fall back to its default, so the whole patch
    // equals Patch().
    kivo::forEachField ([&] (const std::string&, auto field, kivo::FieldRange)
    {
        auto& value = field (patch);
        if constexpr (std::is_floating_point_v<std::remove_reference_t<decltype (value)>>)
            value = std::numeric_limits<float>::quiet_NaN();
    });
    patch.sanitize();
    EXPECT_EQ (patch, Patch());

    // Out-of-range values move to the nearest edge: cutoff 1e9 becomes 18000, reso 1 becomes 0.95,
    // and unison 0 becomes 1.
    patch.cutoff = 1e9f;
    patch.reso = 1.0f;
    patch.delayFb = 1.0f;
    patch.unison = 0;
    patch.subShape = 7;
    // fx {2,2,2} passes unchanged, and version -7 is kept.
    patch.fx = { 2, 2, 2 };
    patch.version = -7;
    patch.wa.fh = -std::numeric_limits<float>::infinity();
    // The slot {9,-1,100} becomes {3,0,4}: each of its three members is clamped on its own.
    patch.mod[3] = { 9, -1, 100.0f };
    patch.sanitize();
    EXPECT_EQ (patch.cutoff, 18000.0f);
    EXPECT_EQ (patch.reso, 0.95f);
    EXPECT_EQ (patch.delayFb, 0.92f);
    EXPECT_EQ (patch.unison, 1);
    EXPECT_EQ (patch.subShape, 1);
    EXPECT_EQ (patch.fx, (std::array<int, 3> { 2, 2, 2 }));
    EXPECT_EQ (patch.version, -7);
    EXPECT_EQ (patch.wa.fh, 1.0f);
    EXPECT_EQ (patch.mod[3], (kivo::ModSlot { 3, 0, 4.0f }));

    // The low edges: cutoff -5 becomes 20, unison 9 becomes 5, and subShape -3 becomes 0.
    patch.cutoff = -5.0f;
    patch.unison = 9;
    patch.subShape = -3;
    patch.sanitize();
    EXPECT_EQ (patch.cutoff, 20.0f);
    EXPECT_EQ (patch.unison, 5);
    EXPECT_EQ (patch.subShape, 0);
}

TEST (PatchText, FloatsPrintWithNineSignificantDigits)
{
    struct Case
    {
        float value;
        const char* text;
    };
    // Nine significant digits let every float read back exactly. 0.002f prints as 0.00200000009
    // because the nearest float lies just above 0.002, and 1e9 switches to exponent form.
    const Case cases[] {
        { 0.5f, "0.5" }, { 1000.0f, "1000" }, { 0.002f, "0.00200000009" }, { 1e-5f, "9.99999975e-06" },
        { -36.0f, "-36" }, { 123456792.0f, "123456792" }, { 1e9f, "1e+09" }, { 0.0001f, "9.99999975e-05" },
        { std::numeric_limits<float>::quiet_NaN(), "nan" }, { std::numeric_limits<float>::infinity(), "inf" },
        { -std::numeric_limits<float>::infinity(), "-inf" },
    };
    for (const auto& c : cases)
    {
        Patch patch;
        patch.cutoff = c.value; // the writer prints values as they are, unsanitized
        EXPECT_NE (patch.serialize().find (std::string ("\ncutoff=") + c.text + "\n"), std::string::npos) << c.text;
    }
}

TEST (PatchText, ReadingRules)
{
    struct Case
    {
        const char* text;
        float cutoff;
        int unison;
    };
    // A number that fails to parse, overflows or underflows keeps the default, while a parsed
    // out-of-range value or an infinity is clamped. unison=2.9 gives 2 and 12abc gives 12, clamped
    // to 5. When a key repeats, the last value wins, and lines without a key are skipped.
    const Case cases[] {
        { "", 1000.0f, 1 },
        { "cutoff=abc", 1000.0f, 1 },
        { "cutoff=50000", 18000.0f, 1 },
        { "cutoff=nan", 1000.0f, 1 },
        { "cutoff=1e50", 1000.0f, 1 },       // overflow keeps the default rather than clamping
        { "cutoff=1e-50", 1000.0f, 1 },      // so does underflow
        { "cutoff=inf", 18000.0f, 1 },
        { "cutoff=-INFINITY", 20.0f, 1 },
        { "cutoff=  0x1p9xyz", 512.0f, 1 },  // leading blanks, hexadecimal, trailing garbage
        { "cutoff=500\r", 500.0f, 1 },       // a carriage return ends the number
        { " cutoff=500", 1000.0f, 1 },       // the key begins with a blank: no such field
        { "cutoff500", 1000.0f, 1 },
        { "unison=2.9", 1000.0f, 2 },
        { "unison=0", 1000.0f, 1 },
        { "unison=12abc", 1000.0f, 5 },
        { "unison=99999999999", 1000.0f, 1 }, // does not fit 32 bits: default
        { "unison=-", 1000.0f, 1 },
        { "reso=0.1\ncutoff=300\ncutoff=400", 400.0f, 1 },
        { "cutoff=300\n\n=\n==\nunison=3", 300.0f, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto patch = withLine (c.text);
        EXPECT_EQ (patch.cutoff, c.cutoff);
        EXPECT_EQ (patch.unison, c.unison);
    }

    EXPECT_EQ (withLine ("reso=0.1\nreso=0.4\n").reso, 0.4f);
    // Only the first '=' splits the key from the value, so a value may contain further '=' signs.
    EXPECT_EQ (withLine ("code=AB=CD").code, "AB=CD");
    // A line with no '=' sets nothing, and the next line still reads.
    EXPECT_EQ (withLine ("code\nparent=X").code, "");
    // String values keep a trailing carriage return, while numbers stop at it.
    EXPECT_EQ (withLine ("code=KM42PRT57\r\nparent=AB23CDE45\r\ncutoff=250\r\n").code, "KM42PRT57\r");
    EXPECT_EQ (withLine ("code=KM42PRT57\r\nparent=AB23CDE45\r\n").parent, "AB23CDE45\r");
    EXPECT_EQ (withLine ("code=KM42PRT57\r\ncutoff=250\r\n").cutoff, 250.0f);
}

TEST (PatchText, AllSlotsAreStoredWhateverNumModsSays)
{
    Patch patch;
    patch.numMods = 1;
    // All numModSlots slots are filled though numMods is 1, so the writer is shown to store each
    // slot whatever numMods says.
    for (int i = 0; i < kivo::numModSlots; ++i)
        patch.mod[(size_t) i] = { i % 4, i + 2, 0.25f * (float) (i + 1) };
    patch.wb.b1[2] = 0.125f;
    patch.fx = { 1, 1, 0 };

    const auto text = patch.serialize();
    // Slot 3 holds the destination 3 + 2 = 5.
    EXPECT_NE (text.find ("\nmod3dst=5\n"), std::string::npos);
    EXPECT_NE (text.find ("\nwbb12=0.125\n"), std::string::npos);
    EXPECT_EQ (Patch::deserialize (text), patch);
}

TEST (PatchText, RandomSanitizedPatchesRoundTripBitForBit)
{
    std::mt19937 random (20261215);
    for (int i = 0; i < 500; ++i)
    {
        const auto patch = randomSanitizedPatch (random);
        const auto text = patch.serialize();
        const auto read = Patch::deserialize (text);
        ASSERT_EQ (read, patch) << text;
        // Writing the read patch again must give the same text, so text, patch, text is stable
        // too.
        ASSERT_EQ (read.serialize(), text);
    }
}

TEST (PatchText, ReadingAnyBytesGivesASanitizedPatch)
{
    std::mt19937 random (7);
    // Real keys and line breaks mixed into the random bytes let the garbage reach the value
    // parsers, not just the key lookup; 0 to 39 pieces include empty text.
    const std::string keys[] { "cutoff=", "unison=", "watA=", "mod2amt=", "fx1=", "code=", "=", "\n", "\r" };
    for (int i = 0; i < 300; ++i)
    {
        std::string text;
        const int pieces = (int) (random() % 40);
        for (int p = 0; p < pieces; ++p)
        {
            if (random() % 3 == 0)
                text += keys[random() % std::size (keys)];
            else
                text += (char) (random() % 256);
        }
        const auto patch = Patch::deserialize (text);
        Patch sanitized = patch;
        sanitized.sanitize();
        // Whatever the bytes, deserialize returns a patch that sanitize does not change.
        ASSERT_EQ (patch, sanitized);
    }
}

// The render version came after patches were first stored: a patch that plays the first way writes
// the text it always wrote, and one that plays another way says so on a line of its own, last, so
// older readers (which ignore unknown keys) still read everything else.
TEST (PatchText, TheRenderVersionIsWrittenOnlyWhenItIsNotTheFirst)
{
    Patch first;
    first.crushAmt = 0.25f;
    const auto firstText = first.serialize();
    // Render 1 is not written, and text without a render line reads back as 1.
    EXPECT_EQ (firstText.find ("render="), std::string::npos);
    EXPECT_TRUE (firstText.ends_with ("\ncrushAmt=0.25\n"));
    EXPECT_EQ (Patch::deserialize (firstText).render, 1);

    struct Case
    {
        int render;
        int plays;
    };
    // A value from a newer build is kept as written; it plays as the newest this build knows.
    for (const auto& c : { Case { 2, 2 }, Case { 7, kivo::currentRender }, Case { 0, 1 }, Case { -3, 1 } })
    {
        auto patch = first;
        patch.render = c.render;
        const auto text = patch.serialize();
        // The render line comes after all the text a first-render patch writes, so render 2 adds
        // render=2 after the crushAmt line.
        EXPECT_EQ (text, firstText + "render=" + std::to_string (c.render) + "\n");
        const auto read = Patch::deserialize (text);
        EXPECT_EQ (read, patch) << c.render;
        // playedRender turns 0 and -3 into 1 and 7 into currentRender, while the stored value
        // stays as written.
        EXPECT_EQ (kivo::playedRender (read.render), c.plays) << c.render;
    }
}
