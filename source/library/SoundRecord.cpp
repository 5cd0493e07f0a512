/*
 * Converts between a generated Sound and the row the library stores, between the kind and origin
 * enums and the names the table's CHECK constraints allow, and between time points and UTC time
 * texts. `recordOf` flattens a Sound into a row, and `soundOf` rebuilds one from the row's patch
 * and melody text. `soundOf` also restores what the texts lose, namely the scale index and the
 * exact tempo, and re-derives the kit values and groove from the user's key.
 */
#include "SoundRecord.h"

#include "generator/SoundGenerator.h"
#include "patterns/MelodyText.h"
#include "patterns/Scales.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <cstdio>
#include <ctime>

namespace kivo
{

namespace
{

constexpr std::array<std::pair<SoundStep, const char*>, 3> kindNames { {
    { SoundStep::newSound, "new" },
    { SoundStep::variation, "variation" },
    { SoundStep::newKit, "kit" },
} };

constexpr std::array<std::pair<SoundOrigin, const char*>, 2> originNames { {
    { SoundOrigin::plugin, "plugin" },
    { SoundOrigin::tool, "tool" },
} };

// Only a one-way value of the key is stored: the library may be copied or shared, the key may not.
constexpr std::string_view keyCheckStream = "sound library key check";

// An unknown scale name falls back to index 0.
int scaleIndex (const std::string& name)
{
    for (std::size_t i = 0; i < scaleNames.size(); ++i)
        if (scaleNames[i] == name)
            return (int) i;
    return 0;
}

/** Reads exactly `width` decimal digits at `at`; -1 when they are not all digits. */
int digitsAt (std::string_view text, std::size_t at, std::size_t width)
{
    // Bounds are checked here, so callers may ask before checking the text's length.
    if (at + width > text.size())
        return -1;
    int value = 0;
    for (std::size_t i = at; i < at + width; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool leapYear (int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth (int year, int month)
{
    constexpr std::array<int, 12> days { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // February has 29 days only in leap years: 2000 is one (divisible by 400), 1900 is not
    // (divisible by 100 only).
    return month == 2 && leapYear (year) ? 29 : days[(std::size_t) month - 1];
}

/** Whether `exact` is the tempo the melody text wrote as `written` (six significant digits). */
bool sameTempo (float exact, float written)
{
    constexpr float textPrecision = 1.0e-5f;
    // Relative tolerance: written 120 allows 0.0012, so an exact 120.0004 is accepted and kept. A
    // NaN or infinite row value never is.
    return std::isfinite (exact) && std::abs (exact - written) <= std::abs (written) * textPrecision;
}

} // namespace

const std::string& recordedCode (const Sound& sound)
{
    // A kit step is filed under the kit's code; every other step is filed under the patch's code.
    return sound.step == SoundStep::newKit ? sound.kit.kitCode : sound.patch.code;
}

SoundRecord recordOf (const Sound& sound, SoundOrigin origin, const UserKey& key,
                      std::chrono::system_clock::time_point when)
{
    SoundRecord record;
    record.code = recordedCode (sound);
    // A kit row's parent is the code of the patch it was made with, since its own code is the
    // kit's.
    record.parent = sound.step == SoundStep::newKit ? sound.patch.code : sound.patch.parent;
    record.kind = sound.step;
    record.origin = origin;
    record.soundCounter = sound.soundCounter;
    record.melodyCounter = sound.melodyCounter;
    record.category = sound.patch.category;
    record.style = sound.patch.style;
    record.character = SoundGenerator::characterOf (sound.patch);
    record.root = sound.melody.root;
    record.scale = sound.melody.scaleName;
    record.tempo = sound.melody.bpm;
    record.patchText = sound.patch.serialize();
    record.melodyText = melodyToText (sound.melody);
    record.kit = sound.kit;
    record.keyCheck = keyCheckOf (key);
    // NaN is "not measured"; a silent sound's -inf is a reading and is kept.
    if (! std::isnan (sound.loudness))
        record.loudnessLufs = sound.loudness;
    if (! std::isnan (sound.truePeak))
        record.truePeakDbtp = sound.truePeak;
    record.time = utcTimeText (when);
    return record;
}

Sound soundOf (const SoundRecord& record, const UserKey& key)
{
    Sound sound;
    sound.patch = Patch::deserialize (record.patchText);
    sound.step = record.kind;
    sound.soundCounter = record.soundCounter;
    sound.melodyCounter = record.melodyCounter;
    sound.melody = melodyFromText (record.melodyText);
    // The text keeps neither the scale's index nor every bit of the tempo; the row keeps both. A tempo
    // that does not round to the text's is a damaged row's: the text's stands.
    sound.melody.scale = scaleIndex (sound.melody.scaleName);
    if (sameTempo (record.tempo, sound.melody.bpm))
        sound.melody.bpm = record.tempo;
    // Kit values pass through `sanitizedKitValues` with the key rather than being taken as stored.
    // The groove is not stored at all and is derived again from key and kit.
    sound.kit = sanitizedKitValues (record.kit, key);
    sound.groove = grooveOf (key, sound.kit);
    // A missing measurement comes back as NaN, the reverse of `recordOf`'s test.
    sound.loudness = record.loudnessLufs.value_or (std::numeric_limits<double>::quiet_NaN());
    sound.truePeak = record.truePeakDbtp.value_or (std::numeric_limits<double>::quiet_NaN());
    return sound;
}

std::string keyCheckOf (const UserKey& key)
{
    char text[17];
    // Sixteen hex digits plus the terminator fill the 17 bytes exactly.
    std::snprintf (text, sizeof (text), "%016llx", (unsigned long long) key.hash (keyCheckStream));
    return text;
}

const char* kindName (SoundStep kind)
{
    for (const auto& [k, name] : kindNames)
        if (k == kind)
            return name;
    // An enum value missing from the table still yields a name the schema accepts.
    return kindNames[0].second;
}

const char* originName (SoundOrigin origin)
{
    for (const auto& [o, name] : originNames)
        if (o == origin)
            return name;
    return originNames[0].second;
}

std::optional<SoundStep> kindFromName (std::string_view name)
{
    for (const auto& [kind, text] : kindNames)
        if (name == text)
            return kind;
    return std::nullopt;
}

std::optional<SoundOrigin> originFromName (std::string_view name)
{
    for (const auto& [origin, text] : originNames)
        if (name == text)
            return origin;
    return std::nullopt;
}

std::string utcTimeText (std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    const auto milliseconds = duration_cast<std::chrono::milliseconds> (when.time_since_epoch()).count();
    auto seconds = (std::time_t) (milliseconds / 1000);
    // Division truncates toward zero, so times before the epoch are shifted: -1500 ms gives -1 s
    // and -500, corrected to -2 s and 500 ms.
    auto part = milliseconds % 1000;
    if (part < 0)
    {
        part += 1000;
        --seconds;
    }
    std::tm utc {};
    ::gmtime_r (&seconds, &utc);
    char text[80];
    std::snprintf (text, sizeof (text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                   utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, (int) part);
    return text;
}

std::optional<std::string> utcTimeFrom (std::string_view text)
{
    // The trailing Z is optional, so texts with or without it are checked the same way.
    if (! text.empty() && text.back() == 'Z')
        text.remove_suffix (1);

    const int year = digitsAt (text, 0, 4), month = digitsAt (text, 5, 2), day = digitsAt (text, 8, 2);
    // Short-circuit order matters: size below 10 fails before text[4] or text[7] is read. The day
    // is checked against its month, so day 30 of February is refused.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-' || year < 1 || month < 1 || month > 12 || day < 1
        || day > daysInMonth (year, month))
        return std::nullopt;

    int hour = 0, minute = 0, second = 0;
    if (text.size() > 10)
    {
        // Only 16 characters (hours and minutes) or 19 (with seconds) are accepted after the date;
        // the separator may be T or a space.
        const bool minutes = text.size() == 16, seconds = text.size() == 19;
        if ((! minutes && ! seconds) || (text[10] != 'T' && text[10] != ' ') || text[13] != ':')
            return std::nullopt;
        hour = digitsAt (text, 11, 2);
        minute = digitsAt (text, 14, 2);
        if (seconds)
            second = text[16] == ':' ? digitsAt (text, 17, 2) : -1;
        if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
            return std::nullopt;
    }

    char normal[80];
    // Every accepted text becomes the full form `utcTimeText` writes, with .000 milliseconds: a
    // date alone becomes midnight.
    std::snprintf (normal, sizeof (normal), "%04d-%02d-%02dT%02d:%02d:%02d.000Z", year, month, day, hour, minute,
                   second);
    return normal;
}

} // namespace kivo
