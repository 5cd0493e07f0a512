/*
 * Checks the text line that history records are written as: one baseline record is built, each
 * case changes a single field, and the field's written value is cut out of the line and compared
 * with the exact text expected. The same baseline line is then checked for how it begins and ends,
 * with the fixed fields first and the note last.
 */
#include "kivo/files/SoundJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kivo::tool::test
{
namespace
{

// The baseline every case starts from; cases change one field at a time, so each expectation
// depends on these values only.
SoundRecord sound()
{
    SoundRecord s;
    s.code = "AB23CDE45";
    s.category = 1;
    s.style = 2;
    s.root = 9;
    s.scale = "dorian";
    s.soundCounter = 7;
    s.melodyCounter = 3;
    s.time = "2026-12-15T23:03:46.082Z";
    return s;
}

/** The value of one field as the history's line writes it. */
std::string field (const SoundRecord& s, const std::string& name)
{
    const auto line = historyLine (soundJson (s));
    const auto start = line.find ("\"" + name + "\": ");
    if (start == std::string::npos)
        return "(missing)";
    // The 4 skips the two quotes, the colon and the space around the name: for "tempo" found at
    // 10, the value starts at 10 + 5 + 4 = 19.
    const auto value = start + name.size() + 4;
    // A value runs up to the next `, "` that opens the following field.
    const auto end = line.find (", \"", value);
    // With no following field this is the last one, so the closing brace is dropped from the end.
    return line.substr (value, (end == std::string::npos ? line.size() - 1 : end) - value);
}

// The layout scripts read: numbers in their shortest form (a float tempo as the float reads, a whole
// level without ".0"), every control character as \u00XX, bytes that are no UTF-8 as \ufffd.
TEST (HistoryJson, NumbersAndTextKeepTheLayoutScriptsRead)
{
    // `change` edits the baseline, and `value` is the exact text expected after `"field": `,
    // quotes and escapes included.
    struct Case { const char* name; void (*change) (SoundRecord&); const char* field; const char* value; };
    const Case cases[] = {
        { "a float tempo", [] (SoundRecord& s) { s.tempo = 118.3f; }, "tempo", "118.3" },
        { "a whole tempo", [] (SoundRecord& s) { s.tempo = 124.0f; }, "tempo", "124" },
        { "a whole level", [] (SoundRecord& s) { s.loudnessLufs = -17.0; }, "loudness_lufs", "-17" },
        { "a level", [] (SoundRecord& s) { s.loudnessLufs = -17.013377183834034; }, "loudness_lufs", "-17.013377183834034" },
        { "no level", [] (SoundRecord& s) { s.loudnessLufs.reset(); }, "loudness_lufs", "null" },
        { "a level that is no number", [] (SoundRecord& s) { s.truePeakDbtp = std::numeric_limits<double>::quiet_NaN(); },
          "true_peak_dbtp", "null" },
        { "silence", [] (SoundRecord& s) { s.loudnessLufs = -std::numeric_limits<double>::infinity(); }, "loudness_lufs", "null" },
        { "no parent", [] (SoundRecord& s) { s.parent.clear(); }, "parent", "null" },
        { "a parent", [] (SoundRecord& s) { s.parent = "ZZ99ZZZ99"; }, "parent", "\"ZZ99ZZZ99\"" },
        { "control characters", [] (SoundRecord& s) { s.note = "a\bb\fc\x7f"; }, "note", "\"a\\u0008b\\u000cc\\u007f\"" },
        { "bytes that are no UTF-8", [] (SoundRecord& s) { s.note = "\xc3\xa9\xff\xc3"; }, "note", "\"\xc3\xa9\\ufffd\\ufffd\"" },
        { "a large counter", [] (SoundRecord& s) { s.soundCounter = 9007199254740993; }, "sound_counter", "9007199254740993" },
        { "names in lower case", [] (SoundRecord&) {}, "category", "\"bass\"" },
        { "the key as printed", [] (SoundRecord&) {}, "key", "\"A dorian\"" },
    };
    // Each case gets a fresh record, so changes never carry over from one case to the next.
    for (const auto& c : cases)
    {
        auto s = sound();
        c.change (s);
        EXPECT_EQ (field (s, c.field), c.value) << c.name;
    }
    const auto line = historyLine (soundJson (sound()));
    // `rfind` from position 0 returning 0 is a starts-with test: the fixed opening fields come
    // first, in this order.
    EXPECT_EQ (line.rfind ("{\"code\": \"AB23CDE45\", \"parent\": null, \"origin\": \"tool\", \"kind\": \"new\", ", 0), 0u) << line;
    EXPECT_TRUE (line.ends_with (", \"starred\": false, \"note\": \"\"}")) << line;
}

} // namespace
} // namespace kivo::tool::test
