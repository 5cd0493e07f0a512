/*
 * Parses a small XML subset, used for saved state, into a ChunkElement tree, and returns nullopt
 * on any deviation. parseChunkXml makes a single-use Parser that walks a string_view with one
 * position cursor. document first checks size and byte encoding, then accepts an optional
 * declaration and exactly one root element. An element may contain only child elements, and its
 * attribute values have their entity and character references decoded into UTF-8. chunkXmlLimits
 * caps total bytes, name length, attributes per element, depth and element count, so oversized
 * input fails instead of growing without bound.
 */
#include "ChunkXml.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace kivo
{
namespace
{

// The code points a character reference may name: Unicode's, without the surrogates.
constexpr char32_t maxCodePoint = 0x10ffff;
// Surrogates are not scalar values, so a reference naming one is rejected.
constexpr char32_t firstSurrogate = 0xd800;
constexpr char32_t lastSurrogate = 0xdfff;

// Between "&" and ";": "#1114111" and "#x10ffff" are the longest references to a code point without
// padding zeros; a few zeros more are allowed, a reference of any length is not.
constexpr std::size_t maxReferenceBytes = 12;

constexpr std::array<std::pair<std::string_view, char>, 5> predefinedEntities { {
    { "amp", '&' },
    { "lt", '<' },
    { "gt", '>' },
    { "quot", '"' },
    { "apos", '\'' },
} };

constexpr std::string_view declarationStart = "<?xml";
constexpr std::string_view declarationEnd = "?>";

bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isAsciiLetter (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit (char c) { return c >= '0' && c <= '9'; }
// Names are ASCII only; a non-ASCII byte ends or rejects a name.
bool isNameStart (char c) { return isAsciiLetter (c) || c == '_' || c == ':'; }
bool isNameChar (char c) { return isNameStart (c) || isDigit (c) || c == '-' || c == '.'; }
bool isCodePoint (char32_t c) { return c <= maxCodePoint && (c < firstSurrogate || c > lastSurrogate); }

// Returns -1 for anything that is not a digit in the base; hexadecimal letters count only in base
// 16.
int digitValue (char c, int base)
{
    if (isDigit (c))
        return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/** Shortest-form UTF-8 of scalar values only, and no control characters but tab, line feed and
    carriage return (XML allows no others, and a zero byte would end the text early downstream). */
bool isCleanUtf8 (std::string_view text)
{
    // leadMask picks the prefix bits of a lead byte, and leadBits is the prefix it must have.
    // smallest is the lowest value that needs this many bytes, so anything below it is an overlong
    // encoding.
    struct Form
    {
        std::uint8_t leadMask, leadBits;
        std::size_t continuationBytes;
        char32_t smallest;
    };
    // These are the two-, three- and four-byte forms. A stray continuation byte (0x80..0xBF) or a
    // byte from 0xF8 up matches none of them.
    constexpr std::array<Form, 3> forms { { { 0xe0, 0xc0, 1, 0x80 }, { 0xf0, 0xe0, 2, 0x800 }, { 0xf8, 0xf0, 3, 0x10000 } } };

    for (std::size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<std::uint8_t> (text[i]);
        if (lead < 0x80)
        {
            if (lead < 0x20 && ! isSpace (static_cast<char> (lead)))
                return false;
            ++i;
            continue;
        }

        const auto form = std::find_if (forms.begin(), forms.end(),
                                        [lead] (const Form& f) { return (lead & f.leadMask) == f.leadBits; });
        // The remaining bytes must exceed the continuation count, since the lead byte itself is
        // among them.
        if (form == forms.end() || text.size() - i <= form->continuationBytes)
            return false;

        // Clearing the masked prefix leaves only the payload bits of the lead byte.
        char32_t c = lead & static_cast<std::uint8_t> (~form->leadMask);
        for (std::size_t k = 1; k <= form->continuationBytes; ++k)
        {
            const auto next = static_cast<std::uint8_t> (text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3f);
        }
        // C0 80 decodes to 0, which is below 0x80 and so rejected as overlong. F4 90 80 80 decodes
        // to 0x110000, which is past maxCodePoint.
        if (c < form->smallest || ! isCodePoint (c))
            return false;
        i += form->continuationBytes + 1;
    }
    return true;
}

// Callers pass only code points that characterReference has checked. For example, 0xE9 becomes C3
// A9.
void appendUtf8 (std::string& out, char32_t c)
{
    const auto byte = [&out] (char32_t bits) { out.push_back (static_cast<char> (bits)); };
    if (c < 0x80)
        byte (c);
    else if (c < 0x800)
    {
        byte (0xc0 | (c >> 6));
        byte (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        byte (0xe0 | (c >> 12));
        byte (0x80 | ((c >> 6) & 0x3f));
        byte (0x80 | (c & 0x3f));
    }
    else
    {
        byte (0xf0 | (c >> 18));
        byte (0x80 | ((c >> 12) & 0x3f));
        byte (0x80 | ((c >> 6) & 0x3f));
        byte (0x80 | (c & 0x3f));
    }
}

/** A character reference's body without "&#" and ";": decimal digits, or "x" and hexadecimal digits. */
std::optional<char32_t> characterReference (std::string_view body)
{
    int base = 10;
    // Only a lowercase x selects hexadecimal; "X1" fails on its first digit.
    if (! body.empty() && body.front() == 'x')
    {
        base = 16;
        body.remove_prefix (1);
    }
    if (body.empty())
        return std::nullopt;

    char32_t c = 0;
    for (const char digit : body)
    {
        const int value = digitValue (digit, base);
        if (value < 0)
            return std::nullopt;
        c = c * static_cast<char32_t> (base) + static_cast<char32_t> (value);
        // The check runs after every digit, so a long digit string stops before char32_t can wrap.
        if (c > maxCodePoint)
            return std::nullopt;
    }
    if (! isCodePoint (c))
        return std::nullopt;
    return c;
}

class Parser
{
public:
    // Views the caller's text and does not copy it, so the text must outlive the Parser.
    explicit Parser (std::string_view textToRead) : text (textToRead) {}

    std::optional<ChunkElement> document()
    {
        // The size limit is checked before the UTF-8 scan, so oversized text is never walked.
        if (text.size() > chunkXmlLimits::maxTextBytes || ! isCleanUtf8 (text))
            return std::nullopt;

        skipSpaces();
        if (! declaration())
            return std::nullopt;
        skipSpaces();
        auto root = element (1);
        skipSpaces();
        // Anything except whitespace after the root element fails.
        if (! root || position != text.size())
            return std::nullopt;
        return root;
    }

private:
    std::string_view rest() const { return text.substr (position); }
    // At the end of the text this returns '\0', which every name, quote and '<' test rejects, so
    // loops stop there.
    char next() const { return position < text.size() ? text[position] : '\0'; }

    bool skip (std::string_view expected)
    {
        if (! rest().starts_with (expected))
            return false;
        position += expected.size();
        return true;
    }

    bool skipSpaces()
    {
        const auto start = position;
        while (position < text.size() && isSpace (text[position]))
            ++position;
        return position > start;
    }

    bool name (std::string& out)
    {
        if (! isNameStart (next()))
            return false;
        const auto start = position;
        while (position < text.size() && isNameChar (text[position]))
            ++position;
        if (position - start > chunkXmlLimits::maxNameBytes)
            return false;
        out.assign (text.substr (start, position - start));
        return true;
    }

    // Called with position on '&'. It appends one decoded character and leaves position after the
    // ';'.
    bool reference (std::string& out)
    {
        ++position; // '&'
        // The ';' must appear within maxReferenceBytes + 1 bytes, so an unterminated '&' does not
        // scan the rest of the text.
        const auto end = rest().substr (0, maxReferenceBytes + 1).find (';');
        if (end == std::string_view::npos)
            return false;
        const auto body = rest().substr (0, end);
        position += end + 1;

        for (const auto& [entity, character] : predefinedEntities)
            if (body == entity)
            {
                out.push_back (character);
                return true;
            }
        if (! body.starts_with ('#'))
            return false;
        const auto c = characterReference (body.substr (1));
        // &#0; is refused because it would put a zero byte into the value.
        if (! c || *c == 0)
            return false;
        appendUtf8 (out, *c);
        return true;
    }

    // Copies every other character verbatim, including whitespace. A raw '<' fails, and a missing
    // closing quote fails at the end of the text.
    bool quotedValue (std::string& out)
    {
        const char quote = next();
        if (quote != '"' && quote != '\'')
            return false;
        ++position;
        while (position < text.size())
        {
            const char c = text[position];
            if (c == quote)
            {
                ++position;
                return true;
            }
            if (c == '<')
                return false;
            if (c == '&')
            {
                if (! reference (out))
                    return false;
                continue;
            }
            out.push_back (c);
            ++position;
        }
        return false;
    }

    /** Attributes up to the first character that cannot start a name; the caller checks what ends them. */
    bool attributes (std::vector<ChunkElement::Attribute>& out)
    {
        for (;;)
        {
            const bool spaced = skipSpaces();
            if (! isNameStart (next()))
                return true;
            // Attributes must be separated by whitespace, so a="1"b="2" fails. The count limit is
            // checked before the next attribute is read.
            if (! spaced || out.size() == chunkXmlLimits::maxAttributes)
                return false;

            ChunkElement::Attribute attribute;
            if (! name (attribute.name))
                return false;
            skipSpaces();
            if (! skip ("="))
                return false;
            skipSpaces();
            if (! quotedValue (attribute.value))
                return false;
            // A repeated attribute name fails the whole element.
            if (std::any_of (out.begin(), out.end(), [&] (const auto& a) { return a.name == attribute.name; }))
                return false;
            out.push_back (std::move (attribute));
        }
    }

    /** Optional; when present it must say version 1.x and, if it names one, the UTF-8 encoding. */
    bool declaration()
    {
        // No declaration at all is accepted.
        if (! skip (declarationStart))
            return true;
        if (! isSpace (next()))
            return false;

        std::vector<ChunkElement::Attribute> fields;
        if (! attributes (fields) || ! skip (declarationEnd))
            return false;
        // Version must be the first field. Encoding and standalone may follow in either order, and
        // their values are compared after ASCII lowercasing, so UTF-8 and utf-8 both pass.
        if (fields.empty() || fields.front().name != "version" || ! fields.front().value.starts_with ("1."))
            return false;

        for (std::size_t i = 1; i < fields.size(); ++i)
        {
            const auto& [fieldName, value] = fields[i];
            if (fieldName == "encoding")
            {
                std::string lower = value;
                std::transform (lower.begin(), lower.end(), lower.begin(),
                                [] (char c) { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; });
                if (lower != "utf-8")
                    return false;
            }
            else if (fieldName != "standalone" || (value != "yes" && value != "no"))
                return false;
        }
        return true;
    }

    std::optional<ChunkElement> element (int depth)
    {
        // depth is 1 at the root. The element count covers the whole document, root included.
        if (depth > chunkXmlLimits::maxDepth || ++elements > chunkXmlLimits::maxElements)
            return std::nullopt;

        ChunkElement result;
        if (! skip ("<") || ! name (result.tag) || ! attributes (result.attributes))
            return std::nullopt;
        if (skip ("/>"))
            return result;
        if (! skip (">"))
            return std::nullopt;

        for (;;)
        {
            // Whitespace between child elements is skipped and never stored.
            skipSpaces();
            if (skip ("</"))
                break;
            // Only child elements: text, comments, CDATA and instructions are not part of a saved state.
            if (next() != '<')
                return std::nullopt;
            auto child = element (depth + 1);
            if (! child)
                return std::nullopt;
            result.children.push_back (std::move (*child));
        }

        std::string closingTag;
        // The closing name must match the opening tag exactly. Whitespace may come before '>' but
        // not right after "</".
        if (! name (closingTag) || closingTag != result.tag)
            return std::nullopt;
        skipSpaces();
        if (! skip (">"))
            return std::nullopt;
        return result;
    }

    std::string_view text;
    // The parse cursor, shared by every method; a failed method may leave it anywhere, since
    // failure ends the parse.
    std::size_t position = 0;
    // The running count of elements opened so far, checked against maxElements.
    std::size_t elements = 0;
};

} // namespace

// Each call builds a new Parser, so no state carries over between calls.
std::optional<ChunkElement> parseChunkXml (std::string_view text) { return Parser (text).document(); }

} // namespace kivo
