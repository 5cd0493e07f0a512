#include "Options.h"

#include "Commands.h"
#include "Text.h"

#include "kivo/files/IdentityLink.h"

#include "engine/Patch.h"
#include "generator/ChoiceNames.h"
#include "generator/SoundCode.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

namespace kivo::tool
{

namespace
{

bool parseInteger (const std::string& text, int& out)
{
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars (text.data(), end, out);
    return ! text.empty() && result.ec == std::errc() && result.ptr == end;
}

/** A name, or its number from `lowest` to the last name: a number beyond them would quietly pick
    something else (a random category, another style) than the user asked for. */
template <std::size_t N>
int parseNamed (const std::string& text, const std::array<const char*, N>& names, int lowest, const char* what,
                const std::string& listing)
{
    const auto lower = lowerCase (text);
    for (std::size_t i = 0; i < N; ++i)
        if (lower == lowerCase (names[i]))
            return (int) i;
    int code = 0;
    if (parseInteger (text, code) && code >= lowest && code < (int) N)
        return code;
    throw usageError (std::string ("unknown ") + what + " '" + text + "' (use " + listing + " or a number from "
                      + std::to_string (lowest) + " to " + std::to_string (N - 1) + ")");
}

/** The text as a number (decimal, with an optional exponent), or nothing when it is no number at all. */
std::optional<double> numberIn (const std::string& text)
{
    // A plus sign is welcome, as the option parser took it before; the number reader alone refuses it.
    const std::size_t sign = text.size() > 1 && text[0] == '+' && text[1] != '-' ? 1 : 0;
    double value = 0.0;
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars (text.data() + sign, end, value);
    if (text.empty() || result.ptr != end || std::isnan (value))
        return std::nullopt;
    if (result.ec == std::errc::result_out_of_range)
        return std::strtod (text.c_str() + sign, nullptr); // beyond a double: ±infinity, or a vanishing one 0
    return value;
}

/** The text's number when it lies from `low` to `high`; otherwise nothing, and `problem` says why, naming
    the bounds as `lowText` and `highText`. */
std::optional<double> numberWithin (const std::string& text, double low, double high, const std::string& lowText,
                                    const std::string& highText, std::string& problem)
{
    const auto value = numberIn (text);
    if (! value)
        problem = "'" + text + "' is not a number";
    else if (! (*value >= low && *value <= high))
        problem = "must lie between " + lowText + " and " + highText + ", got " + text;
    return problem.empty() ? value : std::nullopt;
}

} // namespace

const CLI::Validator& decimalCounter()
{
    static const CLI::Validator validator (
        [] (std::string& text)
        {
            // The option parser would saturate a counter beyond 64 bits to 2^64 − 1: another sound's code.
            const bool digits = ! text.empty()
                             && std::all_of (text.begin(), text.end(), [] (unsigned char c) { return std::isdigit (c); });
            std::uint64_t value = 0;
            const auto* end = text.data() + text.size();
            const auto result = std::from_chars (text.data(), end, value);
            const bool fits = digits && result.ec == std::errc() && result.ptr == end;
            return fits ? std::string()
                        : "'" + text + "' is not a counter (a decimal number from 0 to "
                              + std::to_string (std::numeric_limits<std::uint64_t>::max()) + ")";
        },
        "COUNTER");
    return validator;
}

CLI::Validator numberBetween (double low, double high)
{
    return CLI::Validator (
        [low, high] (std::string& text)
        {
            std::string problem;
            numberWithin (text, low, high, floatText (low), floatText (high), problem);
            return problem;
        },
        "FLOAT in [" + floatText (low) + " - " + floatText (high) + "]");
}

CLI::Validator wholeNumberBetween (int low, int high)
{
    return CLI::Validator (
        [low, high] (std::string& text)
        {
            std::string problem;
            const auto value = numberWithin (text, low, high, std::to_string (low), std::to_string (high), problem);
            if (! value)
                return problem;
            // "1e1" or "10.0" is a slip more likely than a count: only plain digits are taken as one.
            const std::size_t sign = text[0] == '+' || text[0] == '-' ? 1 : 0;
            if (text.size() == sign || ! std::all_of (text.begin() + (std::ptrdiff_t) sign, text.end(),
                                                      [] (unsigned char c) { return std::isdigit (c); }))
                return "'" + text + "' is not a whole number";
            text = std::to_string ((int) *value);
            return std::string();
        },
        "INT in [" + std::to_string (low) + " - " + std::to_string (high) + "]");
}

void addKeyOptions (CLI::App& command, KeyOptions& options)
{
    auto* hex = command.add_option ("--key", options.hex, "The user key as 64 hexadecimal digits (default: yours)");
    auto* text = command.add_option ("--key-text", options.text, "A key derived from any text, for reproducible runs");
    hex->excludes (text);
}

UserKey resolveKey (const KeyOptions& options)
{
    UserKey key;
    if (! options.hex.empty() || ! options.text.empty())
    {
        if (! options.text.empty())
            return UserKey::fromString (options.text);
        if (options.hex.size() != 2 * UserKey::numBytes
            || ! std::all_of (options.hex.begin(), options.hex.end(), [] (unsigned char c) { return std::isxdigit (c); })
            || ! UserKey::fromHex (options.hex, key))
            throw usageError ("--key needs exactly 64 hexadecimal digits, got '" + options.hex + "'");
        return key;
    }
    return storedKey ("pass --key or --key-text, or run 'kivo new' once to create yours");
}

int parseCategory (const std::string& text)
{
    if (lowerCase (text) == lowerCase (chooseCategoryName))
        return chooseCategory;
    return parseNamed (text, categoryNames, chooseCategory, "category", categoryListing());
}

int parseStyle (const std::string& text)
{
    return parseNamed (text, styleNames, 0, "style", listOfNames (styleNames));
}

std::string categoryListing()
{
    return lowerCase (chooseCategoryName) + ", " + listOfNames (categoryNames);
}

const char* categoryName (int category)
{
    return category >= 0 && category < (int) categoryNames.size() ? categoryNames[(std::size_t) category] : chooseCategoryName;
}

const char* styleName (int style)
{
    // The generators read any style outside 0..3 as Deep.
    return style >= 0 && style < (int) styleNames.size() ? styleNames[(std::size_t) style] : styleNames[0];
}

const CLI::Validator& outputPath()
{
    static const CLI::Validator validator (
        [] (std::string& text)
        {
            // An empty path would quietly mean the current folder.
            return text.empty() ? std::string ("--out needs a path, not an empty text") : std::string();
        },
        "PATH");
    return validator;
}

std::string soundCode (const std::string& text)
{
    std::string code = text;
    std::transform (code.begin(), code.end(), code.begin(), [] (unsigned char c) { return (char) std::toupper (c); });
    if (! isSoundCode (code))
        throw usageError ("'" + text + "' is not a sound code (9 characters like AB23CDE45: letters without I and O, "
                          "digits 2 to 9)");
    return code;
}

} // namespace kivo::tool
