/*
 * Saves and restores a plug-in's state through the LV2 state interface, and reads or replaces the
 * patch attribute carried inside that state. saveState gives the plug-in a store callback that
 * records a string property in a Saved record, and it accepts only a save with exactly one such
 * property. restoreState gives back a retrieve callback that serves that value under its key.
 * patchTextOf and withPatchText both follow the same path: decodeBlock turns the text into bytes,
 * xmlOf checks the chunk header, and patchValueIn finds the attribute. withXml and encodeBlock
 * then rebuild the value under the original key.
 */
#include "SavedState.h"

#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include <cstdint>
#include <cstring>

namespace kivo::peers
{

namespace
{
// The framework's text form of a byte block: the byte count, a dot, then six bits per character from
// this alphabet, least significant bits first.
constexpr char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

// Reads the byte count before the dot, then ORs six bits per known character into a zeroed buffer
// of that size, lowest bit first. Bits past the count are dropped. Example: "1.B" gives a count of
// 1, and 'B' is value 2, so bit 1 is set and the result is one byte 0x02.
std::optional<std::string> decodeBlock (const std::string& text)
{
    const auto dot = text.find ('.');
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    const auto size = std::stoul (text.substr (0, dot));
    std::string bytes (size, '\0');
    std::size_t bit = 0;
    for (auto c : text.substr (dot + 1))
    {
        const auto* found = std::strchr (alphabet, c);
        // strchr matches the alphabet's terminator for a zero byte, which would give value 64,
        // beyond six bits, so a zero byte is skipped like any unknown character.
        if (c == '\0' || found == nullptr)
            continue;
        const auto value = (unsigned) (found - alphabet);
        // The bit / 8 < size guard discards the unused high bits of the last character.
        for (int b = 0; b < 6; ++b, ++bit)
            if (bit / 8 < size && ((value >> b) & 1u) != 0)
                bytes[bit / 8] = (char) (bytes[bit / 8] | (1 << (bit % 8)));
    }
    return bytes;
}

// Writes ceil (8 × size / 6) characters, with the last one padded with zero bits. Example: the
// single byte 0x02 gives bits 0–5 = 2 ('B') and bits 6–7 = 0 ('.'), so "1.B.", which decodeBlock
// reads back as 0x02.
std::string encodeBlock (const std::string& bytes)
{
    std::string text = std::to_string (bytes.size()) + ".";
    const auto bits = bytes.size() * 8;
    for (std::size_t start = 0; start < bits; start += 6)
    {
        unsigned value = 0;
        for (int b = 0; b < 6 && start + (std::size_t) b < bits; ++b)
            value |= (((unsigned char) bytes[(start + (std::size_t) b) / 8] >> ((start + (std::size_t) b) % 8)) & 1u) << b;
        text += alphabet[value];
    }
    return text;
}

// The chunk: a magic number, the little-endian length of the XML text, the text, a zero byte.
constexpr std::uint32_t containerMagic = 0x21324356;
// The magic and the length, four bytes each.
constexpr std::size_t headerBytes = 8;

// Byte at + 3 ends up highest. The caller must have checked that four bytes exist at `at`.
std::uint32_t readLittleEndian (const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | (unsigned char) bytes[at + (std::size_t) i];
    return v;
}

void appendLittleEndian (std::string& bytes, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes += (char) ((v >> (8 * i)) & 0xffu);
}

std::optional<std::string> xmlOf (const SavedState& state)
{
    const auto chunk = decodeBlock (state.value);
    // The size check comes before both header reads so that they stay inside the chunk.
    if (! chunk || chunk->size() < headerBytes || readLittleEndian (*chunk, 0) != containerMagic)
        return std::nullopt;
    const auto length = readLittleEndian (*chunk, 4);
    // Written as a subtraction only after size ≥ 8 is known, so it cannot wrap around.
    if (length > chunk->size() - headerBytes)
        return std::nullopt;
    auto text = chunk->substr (headerBytes, length);
    // Drops the zero byte that withXml writes after the text.
    while (! text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// Keeps the saved key, so that restore offers the value under the key the plug-in stored it with.
SavedState withXml (const SavedState& state, const std::string& xml)
{
    std::string chunk;
    appendLittleEndian (chunk, containerMagic);
    appendLittleEndian (chunk, (std::uint32_t) xml.size());
    chunk += xml;
    chunk += '\0';
    return { state.key, encodeBlock (chunk) };
}

/** Where the root element's patch attribute value starts and ends (before the closing quote). */
std::optional<std::pair<std::size_t, std::size_t>> patchValueIn (const std::string& xml)
{
    // Skips "<?" declarations, so the first other tag is taken as the root.
    auto root = xml.find ('<');
    while (root != std::string::npos && xml.compare (root, 2, "<?") == 0)
        root = xml.find ('<', root + 1);
    if (root == std::string::npos)
        return std::nullopt;
    const auto rootEnd = xml.find ('>', root);
    const auto attribute = xml.find (" patch=", root);
    // The attribute must start inside the root's opening tag; a match after its '>' belongs to
    // another element.
    if (attribute == std::string::npos || attribute > rootEnd)
        return std::nullopt;
    // 7 is the length of " patch=", so open points at the quote character.
    const auto open = attribute + 7;
    const char quote = xml[open];
    const auto close = xml.find (quote, open + 1);
    if ((quote != '"' && quote != '\'') || close == std::string::npos)
        return std::nullopt;
    return std::pair { open + 1, close };
}

// Both quote kinds are escaped, so the result fits whichever quote the root uses. Control
// characters become decimal references: a tab becomes "&#9;".
std::string escapeAttribute (const std::string& text)
{
    std::string out;
    for (const auto c : text)
    {
        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                if ((unsigned char) c < 0x20)
                    out += "&#" + std::to_string ((int) c) + ";";
                else
                    out += c;
        }
    }
    return out;
}

// Example: "a&amp;b" finds "amp" between positions 2 and 5, appends '&', and jumps to the ';',
// giving "a&b". An '&' with no later ';' stays literal, and an unknown name vanishes together with
// its '&' and ';'.
std::string unescapeAttribute (const std::string& text)
{
    static constexpr std::pair<const char*, char> named[] = {
        { "amp", '&' }, { "lt", '<' }, { "gt", '>' }, { "quot", '"' }, { "apos", '\'' }
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto end = text.find (';', i);
        if (text[i] != '&' || end == std::string::npos)
        {
            out += text[i];
            continue;
        }
        const auto entity = text.substr (i + 1, end - i - 1);
        if (entity.starts_with ("#x"))
            out += (char) std::stoi (entity.substr (2), nullptr, 16);
        else if (entity.starts_with ("#"))
            out += (char) std::stoi (entity.substr (1));
        else
            for (const auto& [name, c] : named)
                if (entity == name)
                    out += c;
        i = end;
    }
    return out;
}

// textProperties counts every string stored, while state keeps only the last one, so saveState can
// tell one property from several.
struct Saved
{
    UridMap& urids;
    std::optional<SavedState> state;
    int textProperties = 0;
};

// Any type other than a string atom is refused with LV2_STATE_ERR_BAD_TYPE. Trailing zeros of the
// atom are trimmed, so the value holds only the text.
LV2_State_Status store (LV2_State_Handle handle, std::uint32_t key, const void* value, std::size_t size,
                        std::uint32_t type, std::uint32_t)
{
    auto& saved = *static_cast<Saved*> (handle);
    if (type != saved.urids.map (LV2_ATOM__String))
        return LV2_STATE_ERR_BAD_TYPE;
    ++saved.textProperties;
    auto text = std::string (static_cast<const char*> (value), size);
    while (! text.empty() && text.back() == '\0')
        text.pop_back();
    saved.state = SavedState { key, std::move (text) };
    return LV2_STATE_SUCCESS;
}

// value must outlive the restore call, because retrieve returns a pointer into it.
struct Restoring
{
    UridMap& urids;
    const SavedState& state;
    std::string value;      // with its terminating zero, as a string atom holds it
};

const void* retrieve (LV2_State_Handle handle, std::uint32_t key, std::size_t* size, std::uint32_t* type, std::uint32_t* flags)
{
    auto& r = *static_cast<Restoring*> (handle);
    // Any other key answers nullptr, which reports the property as absent.
    if (key != r.state.key)
        return nullptr;
    *size = r.value.size();
    *type = r.urids.map (LV2_ATOM__String);
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return r.value.data();
}

const LV2_State_Interface* stateInterface (const Lv2Plugin& plugin)
{
    return static_cast<const LV2_State_Interface*> (plugin.extension (LV2_STATE__interface));
}
} // namespace

std::optional<SavedState> saveState (Lv2Plugin& plugin, UridMap& urids)
{
    const auto* state = stateInterface (plugin);
    if (state == nullptr)
        return std::nullopt;
    Saved saved { urids, std::nullopt };
    // Fails on an unsuccessful save, and also when zero or several string properties were stored.
    if (state->save (plugin.handle(), store, &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, plugin.features()) != LV2_STATE_SUCCESS
        || saved.textProperties != 1)
        return std::nullopt;
    return saved.state;
}

bool restoreState (Lv2Plugin& plugin, UridMap& urids, const SavedState& saved)
{
    const auto* state = stateInterface (plugin);
    if (state == nullptr)
        return false;
    // The appended zero makes the reported size match a string atom with its terminator.
    Restoring r { urids, saved, saved.value + '\0' };
    return state->restore (plugin.handle(), retrieve, &r, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, plugin.features()) == LV2_STATE_SUCCESS;
}

std::optional<std::string> patchTextOf (const SavedState& state)
{
    const auto xml = xmlOf (state);
    if (! xml)
        return std::nullopt;
    const auto value = patchValueIn (*xml);
    if (! value)
        return std::nullopt;
    // The raw text between the quotes, with entities resolved.
    return unescapeAttribute (xml->substr (value->first, value->second - value->first));
}

std::optional<SavedState> withPatchText (const SavedState& state, const std::string& patchText)
{
    auto xml = xmlOf (state);
    if (! xml)
        return std::nullopt;
    const auto value = patchValueIn (*xml);
    if (! value)
        return std::nullopt;
    // Only the attribute's value changes, escaped, and the rest of the XML stays byte for byte.
    xml->replace (value->first, value->second - value->first, escapeAttribute (patchText));
    return withXml (state, *xml);
}

} // namespace kivo::peers
