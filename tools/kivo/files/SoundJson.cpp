/*
 * Turns a library row into an ordered JSON object, and writes such objects as single-line text in
 * a fixed layout. soundJson sets its fields in a set order, writing an absent or non-finite level
 * or tempo as null and passing the float tempo through its shortest text. historyLine walks an
 * object's items in insertion order and formats each value with valueText. valueText quotes
 * strings with quoted, prints doubles with shortest, and leaves every other value to the library's
 * dump.
 */
#include "SoundJson.h"

#include "LibraryLink.h"

#include "kivo/cli/Options.h"
#include "kivo/cli/Text.h"

#include "generator/SoundGenerator.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kivo::tool
{

namespace
{

Json level (const std::optional<double>& value)
{
    // Both a missing value and NaN or infinity become null, because JSON has no number for the
    // latter two.
    if (! value || ! std::isfinite (*value))
        return nullptr;
    return *value;
}

/** The double whose shortest text is the float's shortest text, so that 118.3f reads as 118.3. */
Json tempoOf (float tempo)
{
    if (! std::isfinite (tempo))
        return nullptr;
    char text[32];
    // to_chars on a float gives the fewest digits that read back as that float, so 118.3f gives
    // "118.3". strtod then reads that text as a double, so the result is 118.3 rather than the
    // float's exact value widened.
    const auto end = std::to_chars (text, text + sizeof (text), tempo).ptr;
    *end = '\0';
    return std::strtod (text, nullptr);
}

/** The shortest text that reads back as the same double. */
std::string shortest (double value)
{
    char text[32];
    const auto result = std::to_chars (text, text + sizeof (text), value);
    return std::string (text, result.ptr);
}

std::string quoted (const std::string& text)
{
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();)
    {
        const char c = text[i];
        const auto length = utf8Length (text, i);
        if (length == 0)
        {
            json += "\\ufffd";
            ++i;
            continue;
        }
        // Multi-byte sequences are copied unchanged; only single bytes are checked for escaping.
        if (length > 1)
            json.append (text, i, length);
        else if (c == '"' || c == '\\')
            (json += '\\') += c;
        else if (c == '\n')
            json += "\\n";
        else if (c == '\t')
            json += "\\t";
        else if (c == '\r')
            json += "\\r";
        else if ((unsigned char) c < 0x20 || c == 0x7f)
        {
            char escape[8];
            std::snprintf (escape, sizeof (escape), "\\u%04x", (unsigned) (unsigned char) c);
            json += escape;
        }
        else
            json += c;
        i += length;
    }
    return json + "\"";
}

std::string valueText (const Json& value)
{
    if (value.is_string())
        return quoted (value.get_ref<const std::string&>());
    // Whole doubles print without a fraction: shortest(118.0) gives "118", while dump would write
    // 118.0.
    if (value.is_number_float())
        return std::isfinite (value.get<double>()) ? shortest (value.get<double>()) : "null";
    // Integers, booleans, null and nested values use the library's own text.
    return value.dump();
}

} // namespace

Json soundJson (const SoundRecord& s)
{
    Json json;
    json["code"] = s.code;
    // An empty parent is written as null rather than as an empty string.
    json["parent"] = s.parent.empty() ? Json (nullptr) : Json (s.parent);
    json["origin"] = originName (s.origin);
    json["kind"] = kindName (s.kind);
    json["category"] = lowerCase (categoryName (s.category));
    json["style"] = lowerCase (styleName (s.style));
    json["character"] = SoundGenerator::characterName (s.character);
    json["key"] = keyOf (s);
    json["tempo"] = tempoOf (s.tempo);
    json["loudness_lufs"] = level (s.loudnessLufs);
    json["true_peak_dbtp"] = level (s.truePeakDbtp);
    json["sound_counter"] = s.soundCounter;
    json["melody_counter"] = s.melodyCounter;
    json["time"] = s.time;
    json["starred"] = s.starred;
    json["note"] = s.note;
    return json;
}

std::string historyLine (const Json& object)
{
    std::string line = "{";
    for (const auto& [name, value] : object.items())
    {
        // Any text past the opening brace means a field was already written, so the ", " separator
        // goes first.
        if (line.size() > 1)
            line += ", ";
        line += quoted (name) + ": " + valueText (value);
    }
    return line + "}";
}

} // namespace kivo::tool
