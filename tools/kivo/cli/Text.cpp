/*
 * Formats text for the tool's terminal output: lower-cased names joined into readable lists,
 * padded table columns, levels to one decimal with fixed words for values that are no number, and
 * UTF-8 aware escaping. utf8Length decides which bytes form a well-formed sequence, and shownText
 * walks the text with it, copying printable characters and writing every other byte as \xNN.
 * recordedLoudnessText handles the missing and non-finite cases itself, then hands finite values
 * to levelText.
 */
#include "Text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace kivo::tool
{

std::string lowerCase (std::string text)
{
    // The lambda takes unsigned char because passing a negative char value to std::tolower is
    // undefined behaviour.
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

std::string listOfNames (std::span<const char* const> names, const char* lastJoin)
{
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? lastJoin : ", ") + lowerCase (names[i]);
    return list;
}

std::string column (std::string text, std::size_t width)
{
    // Text at or beyond the width is not cut; only the two spaces follow it, so a long value
    // pushes the later columns right.
    if (text.size() < width)
        text.append (width - text.size(), ' ');
    return text + "  ";
}

namespace
{

/** A finite level to one decimal. Rounded first, and plus zero, so that a level just under zero shows as
    0.0 rather than -0.0. */
std::string oneDecimal (double value)
{
    // Room for the longest double written out in full.
    std::array<char, 400> text {};
    // to_chars ignores the locale; 12.34 becomes 123.4, rounds to 123 and prints "12.3", while
    // -0.04 rounds to -0.0 and the added zero turns it into 0.0.
    const auto written = std::to_chars (text.data(), text.data() + text.size(), std::round (value * 10.0) / 10.0 + 0.0,
                                        std::chars_format::fixed, 1);
    return std::string (text.data(), written.ptr);
}

} // namespace

std::string levelText (double value, const char* unit)
{
    // NaN is tested first; after it only the infinities remain, and only minus infinity reads
    // "silent".
    if (std::isnan (value))
        return "not measured";
    if (std::isinf (value))
        return value < 0.0 ? "silent" : "not measured";
    return oneDecimal (value) + " " + unit;
}

std::string recordedLoudnessText (const std::optional<double>& lufs, const char* missing)
{
    if (! lufs)
        return missing;
    // Here every non-finite value, NaN included, reads "silent", unlike levelText, where NaN reads
    // "not measured".
    if (! std::isfinite (*lufs))
        return "silent";
    return levelText (*lufs, "LUFS");
}

std::size_t utf8Length (const std::string& text, std::size_t at)
{
    // Bytes past the end read as 0, which lies outside every continuation range, so a sequence cut
    // off by the end of the text gives 0 instead of a read out of bounds.
    const auto byte = [&] (std::size_t i) { return i < text.size() ? (unsigned char) text[i] : 0u; };
    const unsigned first = byte (at);
    const auto follows = [&] (std::size_t i, unsigned low, unsigned high) { return byte (i) >= low && byte (i) <= high; };
    if (first < 0x80)
        return 1;
    // 0xc0 and 0xc1 are left out since they only start overlong forms; stray continuation bytes
    // and 0xf5 and above reach the final return 0.
    if (first >= 0xc2 && first <= 0xdf)
        return follows (at + 1, 0x80, 0xbf) ? 2 : 0;
    if (first >= 0xe0 && first <= 0xef)
    {
        // No overlong forms, no UTF-16 surrogates.
        const unsigned low = first == 0xe0 ? 0xa0 : 0x80, high = first == 0xed ? 0x9f : 0xbf;
        return follows (at + 1, low, high) && follows (at + 2, 0x80, 0xbf) ? 3 : 0;
    }
    if (first >= 0xf0 && first <= 0xf4)
    {
        // After 0xf0 the second byte must be at least 0x90, which rules out overlong forms, and
        // after 0xf4 at most 0x8f, which keeps code points at or below U+10FFFF.
        const unsigned low = first == 0xf0 ? 0x90 : 0x80, high = first == 0xf4 ? 0x8f : 0xbf;
        return follows (at + 1, low, high) && follows (at + 2, 0x80, 0xbf) && follows (at + 3, 0x80, 0xbf) ? 4 : 0;
    }
    return 0;
}

std::string shownText (const std::string& text)
{
    std::string shown;
    const auto escaped = [&shown] (unsigned char c)
    {
        char escape[8];
        std::snprintf (escape, sizeof (escape), "\\x%02x", (unsigned) c);
        shown += escape;
    };
    for (std::size_t i = 0; i < text.size();)
    {
        const auto c = (unsigned char) text[i];
        const auto length = utf8Length (text, i);
        // A 0xc2 lead with a second byte below 0xa0 encodes U+0080 to U+009F, the C1 controls.
        const bool c1Control = length == 2 && c == 0xc2 && (unsigned char) text[i + 1] < 0xa0;
        if (length == 0 || c1Control || (length == 1 && (c < 0x20 || c == 0x7f)))
        {
            // An invalid byte has length 0, so exactly one byte is escaped and the scan picks up
            // again at the next byte; a C1 control escapes both bytes, so C2 9B becomes \xc2\x9b.
            for (std::size_t j = 0; j < std::max<std::size_t> (length, 1); ++j)
                escaped ((unsigned char) text[i + j]);
            i += std::max<std::size_t> (length, 1);
            continue;
        }
        shown.append (text, i, length);
        i += length;
    }
    return shown;
}

} // namespace kivo::tool
