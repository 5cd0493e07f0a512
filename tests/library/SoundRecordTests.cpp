/*
 * Checks that a sound survives the library row: recordOf turns a made Sound into a SoundRecord,
 * the library stores and finds it, and soundOf rebuilds the Sound with the user key. madeSounds
 * builds one sound of each kind from a generator on the fixed test key, and the variation and kit
 * derive from the first sound, so their parent is its code. Other tests cover field values at the
 * edges of their ranges, rows changed by hand that must still rebuild a playable kit, the key
 * check, and the UTC time texts used for recording and for the history's since filter.
 */
#include "LibraryFixture.h"

#include "library/SoundRecord.h"
#include "sound/SoundRecipe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kivo::test
{
namespace
{

// One fixed key for every sound and record here, so codes, key checks and rebuilt values match
// from test to test.
const UserKey key = UserKey::fromString ("library tests");

TakenCode taken (const char* code, std::int64_t counter)
{
    // Fills a TakenCode with the given code, the counter in both counter positions, and true.
    return { code, counter, counter, true };
}

struct MadeSound
{
    const char* name;
    Sound sound;
    std::string code;
    // Empty for the first sound, which has no parent.
    std::string parent;
};

/** One sound of each kind the plug-in and the tool commit. */
std::vector<MadeSound> madeSounds()
{
    // The variation and the kit are both made from the first sound's patch or sound, so their
    // parent code is AB23CDE45.
    const SoundGenerator generator (key);
    const auto first = newSound (generator, taken ("AB23CDE45", 0), -1, 1);
    const auto varied = variedSound (generator, first.patch, taken ("CD34EFG56", 1));
    const auto kit = withNewKit (first, key, taken ("EF45GHJ67", 2), 3);
    return { { "new", first, "AB23CDE45", "" },
             { "variation", varied, "CD34EFG56", "AB23CDE45" },
             { "kit", kit, "EF45GHJ67", "AB23CDE45" } };
}

using SoundRecords = LibraryFixture;

// What a recall rebuilds from the library must be the very sound that was made: patch, melody (tempo
// and scale included, which the melody text rounds or drops), kit values and the groove they give.
TEST_F (SoundRecords, EveryKindOfSoundComesBackFromItsRowExactly)
{
    SoundLibrary library (file);
    ASSERT_TRUE (library.status().ok()) << library.status().message;
    for (const auto& made : madeSounds())
    {
        SCOPED_TRACE (made.name);
        const auto record = recordOf (made.sound, SoundOrigin::plugin, key);
        EXPECT_EQ (record.code, made.code);
        EXPECT_EQ (record.parent, made.parent);
        // The record's kind is the sound's step, which tells new, variation and kit apart.
        EXPECT_EQ (record.kind, made.sound.step);
        ASSERT_TRUE (library.record (record).ok());

        const auto found = library.find (made.code);
        ASSERT_TRUE (found.has_value());
        EXPECT_EQ (*found, record);
        const auto rebuilt = soundOf (*found, key);
        EXPECT_EQ (rebuilt.patch, made.sound.patch);
        // The serialized texts are compared as well as the patches, so the stored text rebuilds
        // the same patch.
        EXPECT_EQ (rebuilt.patch.serialize(), made.sound.patch.serialize());
        EXPECT_EQ (rebuilt.melody, made.sound.melody);
        EXPECT_EQ (rebuilt.kit, made.sound.kit);
        EXPECT_EQ (rebuilt.groove, made.sound.groove);
        EXPECT_EQ (rebuilt.melodyCounter, made.sound.melodyCounter);
        EXPECT_EQ (rebuilt.soundCounter, made.sound.soundCounter);
        // A level that is NaN never equals itself, so two NaNs count as a match.
        for (const auto& [level, madeLevel] : { std::pair { rebuilt.loudness, made.sound.loudness },
                                                std::pair { rebuilt.truePeak, made.sound.truePeak } })
            EXPECT_TRUE (level == madeLevel || (std::isnan (level) && std::isnan (madeLevel))) << level << " " << madeLevel;
        // recordedCode of the rebuilt sound must give back the code it was recorded under.
        EXPECT_EQ (recordedCode (rebuilt), made.code);
    }
}

TEST_F (SoundRecords, FieldsAtTheEdgesOfTheirRangesSurviveTheFile)
{
    auto edge = sampleRecord ("ZZ99ZZZ99", "2026-01-01T00:00:00.000Z");
    // The library stores the seed as a signed 64-bit integer, so a value with every bit set must
    // come back as ~0ull after being read as a negative number.
    edge.kit.kitSeed = ~0ull; // every bit set: stored as a negative integer
    edge.soundCounter = -1;
    // 122.00001 has no short decimal form, so the tempo must be stored and read without rounding.
    edge.tempo = 122.00001f;
    edge.loudnessLufs = -std::numeric_limits<double>::infinity(); // silent
    edge.truePeakDbtp.reset(); // not measured
    // The note mixes a newline, quotes, a tab, a control byte and a two-byte UTF-8 character, all
    // of which must come back unchanged.
    edge.note = "line one\nline \"two\"\t\x01 and UTF-8: \xc3\xa9";
    // The three-argument std::string keeps the zero byte inside the text, so the patch text is
    // three bytes long.
    edge.patchText = std::string ("a\0b", 3);

    SoundLibrary library (file);
    ASSERT_TRUE (library.record (edge).ok());
    EXPECT_EQ (library.find (edge.code), edge);
}

// The file is the user's: a hand with an SQLite shell, another program or a damaged page can leave
// any value in a row. A recall must still rebuild a sound whose kit can be made and whose melody has a
// tempo, and a value that is no number must not reach a narrowing to float.
TEST_F (SoundRecords, ARowEditedByHandStillRebuildsASoundThatPlays)
{
    // The edit is applied to the row as an SQL SET clause; bright, style and version are what the
    // rebuilt kit must hold afterwards.
    struct Edit
    {
        const char* set;
        float bright;
        int style, version;
    };
    const auto made = madeSounds()[0].sound;
    const auto& kit = made.kit;
    const float userBright = newKitValues (key, "ANY", 0).kitBright;
    // Worked examples: a style of 99 becomes 3 with the first kit version, a style of -4 becomes
    // 0, brightness 1e300 and -3.5 are clamped to plus and minus maxKitBrightness, and 9e999 gives
    // the brightness newKitValues makes from the key.
    const Edit edits[] = {
        { "kit_style = 99, kit_version = 0", kit.kitBright, 3, firstKitVersion },
        { "kit_style = -4, kit_version = 1000000", kit.kitBright, 0, currentKitVersion },
        { "kit_style = 1, kit_version = 9223372036854775807", kit.kitBright, 1, currentKitVersion },
        { "kit_brightness = 1e300", maxKitBrightness, kit.kitStyle, kit.kitVer },
        { "kit_brightness = -3.5", -maxKitBrightness, kit.kitStyle, kit.kitVer },
        { "kit_brightness = 9e999", userBright, kit.kitStyle, kit.kitVer },
        { "tempo = 1e300", kit.kitBright, kit.kitStyle, kit.kitVer },
        { "tempo = -9e999", kit.kitBright, kit.kitStyle, kit.kitVer },
        { "tempo = 0", kit.kitBright, kit.kitStyle, kit.kitVer },
    };
    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.set);
        // Each edit starts from a fresh file holding only the unedited row.
        std::filesystem::remove (file);
        {
            SoundLibrary library (file);
            ASSERT_TRUE (library.record (recordOf (made, SoundOrigin::tool, key)).ok());
        }
        ASSERT_EQ (Raw (file).execute (std::string ("UPDATE sounds SET ") + edit.set), SQLITE_OK);

        // Opened read-only, so reading the edited row changes nothing in it.
        const auto row = SoundLibrary (file, SoundLibrary::Access::read).find (made.patch.code);
        ASSERT_TRUE (row.has_value());
        const auto sound = soundOf (*row, key);
        EXPECT_EQ (sound.kit.kitBright, edit.bright);
        EXPECT_EQ (sound.kit.kitStyle, edit.style);
        EXPECT_EQ (sound.kit.kitVer, edit.version);
        // A tempo the melody text does not round to is a damaged row's: the text's stands.
        EXPECT_FLOAT_EQ (sound.melody.bpm, made.melody.bpm);
        EXPECT_EQ (sound.melody.notes, made.melody.notes);

        // A low sample rate keeps the kit quick to make; every sample of every voice must still be
        // finite.
        constexpr float quickRate = 8000.0f;
        for (const auto& voice : makeKit (sound.kit, quickRate).samples)
            for (const float sample : voice)
                ASSERT_TRUE (std::isfinite (sample));
    }
}

TEST_F (SoundRecords, TheKeyCheckTellsKeysApartWithoutHoldingTheKey)
{
    const auto other = UserKey::fromString ("someone else");
    // The same key text gives the same check and another key gives another, while the check never
    // appears inside the key's hex text.
    EXPECT_EQ (keyCheckOf (key), keyCheckOf (UserKey::fromString ("library tests")));
    EXPECT_NE (keyCheckOf (key), keyCheckOf (other));
    EXPECT_EQ (key.toHex().find (keyCheckOf (key)), std::string::npos);
}

TEST (SoundTimes, TimeTextsSortAsTimes)
{
    using namespace std::chrono;
    const sys_days day = year (2026) / December / 15;
    // Each field is zero-padded, milliseconds to three digits, so the texts sort the same way as
    // the times.
    EXPECT_EQ (utcTimeText (day + hours (21) + minutes (5) + seconds (9) + milliseconds (7)), "2026-12-15T21:05:09.007Z");
    // A time before 1970 still prints as an ordinary date and time.
    EXPECT_EQ (utcTimeText (sys_days (year (1969) / December / 31) + hours (23) + minutes (59) + seconds (59) + milliseconds (999)),
               "1969-12-31T23:59:59.999Z");
}

TEST (SoundTimes, SinceAcceptsDaysAndMomentsOnly)
{
    struct Case { const char* typed; const char* start; };
    // Accepted: a date, optionally with Z, or a date with hh:mm or hh:mm:ss after a space or T,
    // the seconds form optionally with Z; 2000-02-29 is a leap day but 1900-02-29 and 2025-02-29
    // are not, and hour 24, minute or second 60 and fractional seconds are refused.
    const Case cases[] = {
        { "2026-12-15", "2026-12-15T00:00:00.000Z" },
        { "2026-12-15Z", "2026-12-15T00:00:00.000Z" },
        { "2026-12-15 21:05", "2026-12-15T21:05:00.000Z" },
        { "2026-12-15T21:05:09", "2026-12-15T21:05:09.000Z" },
        { "2026-12-15T21:05:09Z", "2026-12-15T21:05:09.000Z" },
        { "2024-02-29", "2024-02-29T00:00:00.000Z" },
        { "2000-02-29", "2000-02-29T00:00:00.000Z" },
        { "", nullptr },
        { "yesterday", nullptr },
        { "2026-1-15", nullptr },
        { "2026-13-01", nullptr },
        { "2026-00-10", nullptr },
        { "2026-04-31", nullptr },
        { "2025-02-29", nullptr },
        { "1900-02-29", nullptr },
        { "0000-01-01", nullptr },
        { "2026-12-15T24:00", nullptr },
        { "2026-12-15T21:60", nullptr },
        { "2026-12-15T21:05:60", nullptr },
        { "2026-12-15T21", nullptr },
        { "2026-12-15T21:05:09.5", nullptr },
        { "2026-12-15X21:05", nullptr },
        { "2026-12-15T21-05", nullptr },
        { "2026-12-15 21:05;09", nullptr },
        { "+026-12-15", nullptr },
        { "2026-12-15ZZ", nullptr },
    };
    for (const auto& c : cases)
    {
        const auto start = utcTimeFrom (c.typed);
        if (c.start == nullptr)
            EXPECT_FALSE (start.has_value()) << c.typed;
        else
            EXPECT_EQ (start.value_or ("nothing"), c.start) << c.typed;
    }
}

} // namespace
} // namespace kivo::test
