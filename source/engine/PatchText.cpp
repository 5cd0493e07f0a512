/*
 * Converts a patch to key=value text and back. Writing puts code and parent first, then each
 * numeric field in forEachField order. Reading collects the lines into a map, fills a default
 * patch from the keys it finds, and sanitizes it. Floats are written and read independently of the
 * host's locale.
 */
#include "Patch.h"
#include "PatchFields.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <type_traits>
#include <unordered_map>

namespace kivo
{
namespace
{

} // namespace

/** Nine significant digits reproduce every float; printed the way printf's %.9g prints them, but
    independent of the host's locale (a host may have set a decimal comma). */
std::string floatText (double value)
{
    // Non-finite values get fixed spellings, which strtof reads back as NaN or infinity.
    if (std::isnan (value))
        return "nan";
    if (std::isinf (value))
        return value > 0 ? "inf" : "-inf";

    char buffer[32];
    // General format with 9 significant digits: 0.1f, widened to double, comes out as 0.100000001.
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 9);
    return std::string (buffer, result.ptr);
}

namespace
{

/** strtof in the C locale, so that a host's locale cannot change how a saved patch reads. */
std::optional<float> parseFloat (const std::string& text)
{
    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", (locale_t) 0);
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const float value = strtof_l (begin, &end, cLocale);
    // If no digits are consumed, or the value is outside float range, the field keeps its default;
    // trailing text after the number is ignored.
    if (end == begin || errno == ERANGE)
        return std::nullopt;
    return value;
}

std::optional<int> parseInt (const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll (begin, &end, 10);
    // A value that fits a long long but not an int, such as 3000000000, is rejected rather than
    // wrapped.
    if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return (int) value;
}

std::unordered_map<std::string, std::string> readLines (const std::string& text)
{
    std::unordered_map<std::string, std::string> pairs;
    std::size_t start = 0;
    while (start < text.size())
    {
        auto end = text.find ('\n', start);
        if (end == std::string::npos)
            end = text.size();

        const auto line = std::string_view (text).substr (start, end - start);
        // Lines without '=' are skipped. The key is everything before the first '=', so a value
        // may itself contain '='. A repeated key keeps its last value.
        if (const auto equals = line.find ('='); equals != std::string_view::npos)
            pairs[std::string (line.substr (0, equals))] = std::string (line.substr (equals + 1));

        start = end + 1;
    }
    return pairs;
}

} // namespace

std::string Patch::serialize() const
{
    std::string text;
    text.reserve (4096);
    text += "code=" + code + "\n";
    text += "parent=" + parent + "\n";

    static const Patch defaults;
    forEachField ([&] (const std::string& key, auto field, FieldRange range)
    {
        const auto value = field (*this);
        // Only fields marked addedLater, such as render, are left out when they equal a
        // default-constructed patch; every other field is always written.
        if (! range.writtenAtDefault && value == field (defaults))
            return;
        text += key;
        text += '=';
        // value is const float only for float fields, so only those go through floatText; other
        // types use std::to_string.
        if constexpr (std::is_same_v<decltype (value), const float>)
            text += floatText (value);
        else
            text += std::to_string (value);
        text += '\n';
    });
    return text;
}

Patch Patch::deserialize (const std::string& text)
{
    const auto pairs = readLines (text);
    Patch patch;

    if (const auto found = pairs.find ("code"); found != pairs.end())
        patch.code = found->second;
    if (const auto found = pairs.find ("parent"); found != pairs.end())
        patch.parent = found->second;

    forEachField ([&] (const std::string& key, auto field, FieldRange)
    {
        const auto found = pairs.find (key);
        // A missing key, or below an unparsable value, keeps the default, so text that lacks newer
        // fields still reads.
        if (found == pairs.end())
            return;

        auto& value = field (patch);
        if constexpr (std::is_same_v<std::remove_reference_t<decltype (value)>, float>)
        {
            if (const auto parsed = parseFloat (found->second))
                value = *parsed;
        }
        else if (const auto parsed = parseInt (found->second))
        {
            value = *parsed;
        }
    });

    // Values are brought into their ranges only after all fields have been read.
    patch.sanitize();
    return patch;
}

} // namespace kivo
