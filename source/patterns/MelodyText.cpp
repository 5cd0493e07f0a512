#include "MelodyText.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

namespace kivo
{
namespace
{

constexpr char fieldSeparator = '|';
constexpr char noteSeparator = ';';
constexpr char valueSeparator = ',';
constexpr int numFields = 5;

/** Every piece between separators, empty ones included; an empty text has no pieces. */
std::vector<std::string_view> split (std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    if (text.empty())
        return pieces;

    std::size_t start = 0;
    for (;;)
    {
        const auto end = text.find (separator, start);
        if (end == std::string_view::npos)
        {
            pieces.push_back (text.substr (start));
            return pieces;
        }
        pieces.push_back (text.substr (start, end - start));
        start = end + 1;
    }
}

std::string_view skipBlanks (std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace ((unsigned char) text[i]))
        ++i;
    return text.substr (i);
}

/** Leading blanks and a sign allowed, stops at the first non-digit, no digits gives 0. Overlong digit
    runs wrap instead of overflowing. */
int readInt (std::string_view text)
{
    text = skipBlanks (text);
    bool negative = false;
    if (! text.empty() && (text[0] == '-' || text[0] == '+'))
    {
        negative = text[0] == '-';
        text.remove_prefix (1);
    }

    std::uint32_t value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            break;
        value = value * 10u + (std::uint32_t) (c - '0');
    }
    return (int) (negative ? 0u - value : value);
}

/** A decimal number after optional blanks; no number gives 0. */
double readDouble (std::string_view text)
{
    text = skipBlanks (text);
    if (! text.empty() && text[0] == '+')
        text.remove_prefix (1);

    // from_chars also reads "inf" and "nan", which are no tempo: they count as no number.
    double value = 0.0;
    const auto result = std::from_chars (text.data(), text.data() + text.size(), value, std::chars_format::general);
    return result.ec == std::errc() && std::isfinite (value) ? value : 0.0;
}

/** Up to six significant digits without trailing zeros: 122 stays "122", 123.5 is "123.5". */
std::string formatTempo (double bpm)
{
    char buffer[32];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), bpm, std::chars_format::general, 6);
    return std::string (buffer, result.ptr);
}

/** A tempo as the text form keeps it. The writer keeps six significant digits, so a tempo read with
    more would change at the next save: it is read as the writer would write it, which every later
    save and load keeps. A tempo beyond the float range would become infinity, which is no tempo. */
float readTempo (std::string_view text)
{
    const auto inFloatRange = [] (double bpm) { return std::abs (bpm) <= (double) std::numeric_limits<float>::max(); };
    const double bpm = readDouble (text);
    if (! inFloatRange (bpm))
        return 0.0f;
    // Six digits can round a tempo just under the largest float up past it.
    const double kept = readDouble (formatTempo ((double) (float) bpm));
    return inFloatRange (kept) ? (float) kept : 0.0f;
}

} // namespace

std::string melodyToText (const Melody& melody)
{
    std::string text = std::to_string (melody.root);
    text += fieldSeparator;
    text += melody.scaleName;
    text += fieldSeparator;
    text += formatTempo ((double) melody.bpm);
    text += fieldSeparator;
    text += std::to_string (melody.bars);
    text += fieldSeparator;
    for (const Note& n : melody.notes)
    {
        text += std::to_string (n.start) + valueSeparator + std::to_string (n.length) + valueSeparator
              + std::to_string (n.pitch) + valueSeparator + std::to_string (n.velocity) + noteSeparator;
    }
    return text;
}

Melody melodyFromText (std::string_view text)
{
    Melody melody;
    const auto fields = split (text, fieldSeparator);
    if (fields.size() < (std::size_t) numFields)
        return melody;

    melody.root = readInt (fields[0]);
    melody.scaleName = std::string (fields[1]);
    melody.bpm = readTempo (fields[2]);
    melody.bars = readInt (fields[3]);

    for (const auto part : split (fields[4], noteSeparator))
    {
        const auto values = split (part, valueSeparator);
        if (values.size() == 4)
            melody.notes.push_back ({ readInt (values[0]), readInt (values[1]), readInt (values[2]), readInt (values[3]) });
    }
    return melody;
}

} // namespace kivo
