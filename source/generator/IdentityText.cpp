/*
 * Reads and writes the identity file's text: lines of name=value for the key and the counters
 * sounds, melodies and grooves, written with CR LF line ends. Parsing never stops at a bad line:
 * the first problem is reported with its line number, later lines are still read, and the returned
 * identity keeps every valid value. Lines with other names, blank lines included, are skipped.
 */
#include "Identity.h"
#include "IdentityFiles.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kivo
{

using identityFiles::largestCounter;

namespace
{

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view blanks = " \t\n\r\f\v";

// Text made only of blanks gives an empty view.
std::string_view trim (std::string_view text)
{
    const auto first = text.find_first_not_of (blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr (first, text.find_last_not_of (blanks) - first + 1);
}

/** A whole number from 0 to 2^63-1 in plain decimal digits, or nothing. */
std::optional<std::int64_t> readCounter (std::string_view text)
{
    // The digit check also rejects a leading '-', which from_chars accepts for a signed type;
    // from_chars then rejects anything above 2^63-1 as out of range. Leading zeros pass: "007"
    // reads as 7.
    std::int64_t value = 0;
    if (text.empty() || ! std::all_of (text.begin(), text.end(), [] (unsigned char c) { return std::isdigit (c); }))
        return std::nullopt;
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<UserKey> readKey (std::string_view text)
{
    UserKey key;
    if (text.size() != 2 * UserKey::numBytes
        || ! std::all_of (text.begin(), text.end(), [] (unsigned char c) { return std::isxdigit (c); })
        || ! UserKey::fromHex (text, key))
        return std::nullopt;
    return key;
}

} // namespace

bool identityFiles::holdsNothing (std::string_view text)
{
    if (text.substr (0, byteOrderMark.size()) == byteOrderMark)
        text.remove_prefix (byteOrderMark.size());
    return trim (text).empty();
}

// `problem` may be null; when given, it is set to empty for text with no problems.
Identity Identity::fromText (const std::string& text, std::string* problem)
{
    Identity identity;
    std::string firstProblem;
    const auto damaged = [&firstProblem] (int line, const std::string& what)
    {
        if (firstProblem.empty())
            firstProblem = "line " + std::to_string (line) + ": " + what;
    };

    // A text editor may put a byte-order mark before the first line.
    std::size_t start = text.compare (0, byteOrderMark.size(), byteOrderMark) == 0 ? byteOrderMark.size() : 0;
    // Text ending in a line end yields no empty last line: `start` then reaches the size and the
    // loop stops.
    for (int number = 1; start < text.size(); ++number)
    {
        auto end = text.find_first_of ("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const auto line = std::string_view (text).substr (start, end - start);
        // CR LF is one line end, not two.
        start = end + (text.compare (end, 2, "\r\n") == 0 ? 2 : 1);

        const auto equals = line.find ('=');
        const auto name = trim (line.substr (0, equals));
        // A line without '=' has an empty value, so a bare "key" line is reported as a bad key.
        const auto value = equals == std::string_view::npos ? std::string_view() : trim (line.substr (equals + 1));

        if (name == "key")
        {
            // Repeating the same key is accepted; only a different second key is a problem.
            const auto key = readKey (value);
            if (! key)
                damaged (number, "the key is not 64 hexadecimal digits");
            else if (identity.hasKey && *key != identity.key)
                damaged (number, "a second key, not the same as the first");
            else
            {
                identity.key = *key;
                identity.hasKey = true;
            }
        }
        else if (name == "sounds" || name == "melodies" || name == "grooves")
        {
            auto& counter = name == "sounds" ? identity.sounds : name == "melodies" ? identity.melodies : identity.grooves;
            // Of two values for one counter the larger is safe: codes below it may have been handed out.
            if (const auto read = readCounter (value))
                counter = std::max (counter, *read);
            else
            {
                std::string what (1, '\'');
                what.append (name).append ("' is not a whole number from 0 to ").append (std::to_string (largestCounter));
                damaged (number, what);
            }
        }
    }
    if (problem != nullptr)
        *problem = firstProblem;
    return identity;
}

// The key line is left out when there is no key; the counters are always written, so `fromText` of
// this text gives back the same values.
std::string Identity::toText() const
{
    std::string text;
    if (hasKey)
        text += "key=" + key.toHex() + "\r\n";
    text += "sounds=" + std::to_string (sounds) + "\r\n";
    text += "melodies=" + std::to_string (melodies) + "\r\n";
    text += "grooves=" + std::to_string (grooves) + "\r\n";
    return text;
}

} // namespace kivo
