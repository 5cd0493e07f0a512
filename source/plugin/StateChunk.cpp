#include "StateChunk.h"

#include "ChunkXml.h"
#include "patterns/MelodyText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace
{

namespace attributes
{
const juce::Identifier patch { "patch" };
const juce::Identifier melody { "melody" };
const juce::Identifier kitCode { "kitCode" };
const juce::Identifier kitSeed { "kitSeed" };
const juce::Identifier kitBright { "kitBright" };
const juce::Identifier kitStyle { "kitStyle" };
const juce::Identifier kitVer { "kitVer" };
const juce::Identifier current { "current" };
const juce::Identifier libraryProblem { "libraryProblem" };
const juce::Identifier identityProblem { "identityProblem" };
} // namespace attributes

// The Undo history rides in the state as one child element of the parameters' tree, one element per
// step. States saved before it existed have none and restore with an empty history.
const juce::Identifier historyType { "HISTORY" };
const juce::Identifier stepType { "STEP" };

// The framework's binary XML container: magic, little-endian text length, UTF-8 text, a zero byte.
// Handled here with the core library alone, so that the reader can be exercised without a host.
constexpr juce::uint32 containerMagic = 0x21324356;
constexpr int headerSize = 8;

/** Every hexadecimal digit in order, either case, into 64 bits; anything else is skipped. */
std::uint64_t readHexSeed (const juce::String& text)
{
    std::uint64_t value = 0;
    for (auto c : text)
        if (const int digit = juce::CharacterFunctions::getHexDigitValue (c); digit >= 0)
            value = (value << 4) | (std::uint64_t) digit;
    return value;
}

// The framework's number readers are not given saved text either: a long decimal exponent overflows
// an int inside them (undefined behaviour), and integers beyond an int wrap around.
bool isBlank (char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/** Leading blanks and a sign, then decimal digits up to the first other character; no digits read as
    0, values beyond an int as the nearest int. */
int readInteger (const juce::var& value)
{
    const auto text = value.toString().toStdString();
    auto c = std::find_if_not (text.begin(), text.end(), isBlank);
    const bool negative = c != text.end() && *c == '-';
    if (c != text.end() && (*c == '-' || *c == '+'))
        ++c;

    constexpr auto limit = (std::int64_t) std::numeric_limits<int>::max() + 1;
    std::int64_t magnitude = 0;
    for (; c != text.end() && *c >= '0' && *c <= '9'; ++c)
        magnitude = std::min (magnitude * 10 + (*c - '0'), limit);
    const auto result = negative ? -magnitude : magnitude;
    return (int) std::clamp<std::int64_t> (result, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

/** Leading blanks, then a decimal number as the standard library reads it regardless of locale
    (exponents, "inf" and "nan" included); no number reads as 0, one beyond a double's range as NaN. */
double readNumber (const juce::var& value)
{
    const auto text = value.toString().toStdString();
    const auto* begin = std::find_if_not (text.data(), text.data() + text.size(), isBlank);
    const auto* end = text.data() + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    double number = 0.0;
    const auto [next, error] = std::from_chars (begin, end, number);
    if (error == std::errc::result_out_of_range)
        return std::numeric_limits<double>::quiet_NaN();
    return error == std::errc() ? number : 0.0;
}

void writeXmlContainer (const juce::XmlElement& xml, juce::MemoryBlock& destination)
{
    {
        juce::MemoryOutputStream out (destination, false);
        out.writeInt ((int) containerMagic);
        out.writeInt (0);
        xml.writeTo (out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (destination.getSize() - headerSize - 1));
    destination.copyFrom (&length, 4, 4);
}

std::string toStd (const juce::var& value) { return value.toString().toStdString(); }

/** The value tree a parsed element stands for, built with plain tree calls: what the framework's own
    XML conversion makes of the XML the writer produces (string properties in written order). */
juce::ValueTree toValueTree (const kivo::ChunkElement& element)
{
    juce::ValueTree tree { juce::Identifier (juce::String (element.tag)) };
    for (const auto& [name, value] : element.attributes)
        tree.setProperty (juce::Identifier (juce::String (name)),
                          juce::String::fromUTF8 (value.data(), (int) value.size()), nullptr);
    for (const auto& child : element.children)
        tree.appendChild (toValueTree (child), nullptr);
    return tree;
}

/** The framework's parser is not given outside bytes: its decoding and parsing trust their input and
    were seen reading past the buffer. The container and its XML are read here, every index checked
    against the chunk. */
std::optional<kivo::ChunkElement> readXmlContainer (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= headerSize)
        return std::nullopt;

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != containerMagic)
        return std::nullopt;
    // A chunk cut short must change nothing, rather than restore half a patch. Bytes after the text
    // (the container's zero byte) are not part of it.
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length == 0 || length > (juce::uint32) (sizeInBytes - headerSize))
        return std::nullopt;

    // Some writers count the zero byte into the length; the framework's own reader ends the text there.
    auto text = std::string_view (bytes + headerSize, length);
    while (! text.empty() && text.back() == '\0')
        text.remove_suffix (1);
    return kivo::parseChunkXml (text);
}

/** A sound as saved: its patch and melody text and the values of its kit. Everything falls back field
    by field; kit values missing from old chunks are derived from `key`. */
kivo::SoundHistory::Step readStep (const juce::ValueTree& tree, const kivo::UserKey& key)
{
    kivo::SoundHistory::Step step;
    step.patch = kivo::Patch::deserialize (toStd (tree[attributes::patch]));
    step.melody = kivo::melodyFromText (toStd (tree[attributes::melody]));

    auto& kit = step.kit;
    kit.kitCode = tree.hasProperty (attributes::kitCode) ? toStd (tree[attributes::kitCode]) : step.patch.code;

    if (tree.hasProperty (attributes::kitSeed))
    {
        kit.kitSeed = readHexSeed (tree[attributes::kitSeed].toString());
        // Limited before narrowing: a double beyond the float range has no float. What is no number
        // falls back to the reading user's brightness below.
        const double bright = readNumber (tree[attributes::kitBright]);
        kit.kitBright = std::isfinite (bright)
                            ? (float) std::clamp (bright, (double) -kivo::maxKitBrightness, (double) kivo::maxKitBrightness)
                            : std::numeric_limits<float>::quiet_NaN();
    }
    else
    {
        // Chunks without kit values follow the reading user's key.
        const auto values = newKitValues (key, kit.kitCode, 0);
        kit.kitSeed = values.kitSeed;
        kit.kitBright = values.kitBright;
    }

    kit.kitStyle = tree.hasProperty (attributes::kitStyle) ? readInteger (tree[attributes::kitStyle]) : step.patch.style;
    kit.kitVer = tree.hasProperty (attributes::kitVer) ? readInteger (tree[attributes::kitVer]) : kivo::firstKitVersion;
    kit = kivo::sanitizedKitValues (kit, key);
    return step;
}

/** Sets the attributes `readStep` reads. */
void writeStep (juce::ValueTree& tree, const kivo::Patch& patch, const kivo::Melody& melody, const kivo::KitValues* kit)
{
    tree.setProperty (attributes::patch, juce::String (patch.serialize()), nullptr);
    tree.setProperty (attributes::melody, juce::String (kivo::melodyToText (melody)), nullptr);
    if (kit != nullptr)
    {
        tree.setProperty (attributes::kitCode, juce::String (kit->kitCode), nullptr);
        tree.setProperty (attributes::kitSeed, juce::String::toHexString ((juce::int64) kit->kitSeed), nullptr);
        tree.setProperty (attributes::kitBright, (double) kit->kitBright, nullptr);
        tree.setProperty (attributes::kitStyle, kit->kitStyle, nullptr);
        tree.setProperty (attributes::kitVer, kit->kitVer, nullptr);
    }
}

} // namespace

std::optional<RestoredState> readStateChunk (const void* data, int sizeInBytes, const kivo::UserKey& key)
{
    const auto xml = readXmlContainer (data, sizeInBytes);
    if (! xml)
        return std::nullopt;

    auto tree = toValueTree (*xml);
    if (! tree.hasProperty (attributes::patch))
        return std::nullopt;

    RestoredState restored;
    auto current = readStep (tree, key);
    restored.patch = std::move (current.patch);
    restored.melody = std::move (current.melody);
    restored.kit = std::move (current.kit);

    // The history is not a parameter: the parameters' tree is restored without it.
    const auto history = tree.getChildWithName (historyType);
    if (history.isValid())
    {
        for (const auto& step : history)
            if (step.hasType (stepType) && step.hasProperty (attributes::patch))
                restored.history.push_back (readStep (step, key));
        // A missing or damaged position selects the newest step.
        const int position = history.hasProperty (attributes::current)
                                 ? readInteger (history[attributes::current]) : -1;
        restored.historyPosition = position >= 0 ? (std::size_t) position : restored.history.size();
    }
    // A damaged chunk may hold more than one; none of them may reach the parameters.
    for (auto extra = history; extra.isValid(); extra = tree.getChildWithName (historyType))
        tree.removeChild (extra, nullptr);

    tree.removeProperty (attributes::libraryProblem, nullptr);
    tree.removeProperty (attributes::identityProblem, nullptr);
    restored.tree = std::move (tree);
    return restored;
}

void writeStateChunk (juce::ValueTree state, const kivo::Patch& patch, const kivo::SoundMaterial* material,
                      juce::MemoryBlock& destination, const kivo::SoundHistory* history,
                      const std::string& libraryProblem, const std::string& identityProblem)
{
    // Attributes keep the order they are first set in; a tree restored earlier may still carry some.
    state.removeAllProperties (nullptr);
    if (material != nullptr)
        writeStep (state, patch, material->sound.melody, &material->sound.kit);
    else
        writeStep (state, patch, kivo::Melody(), nullptr);

    state.removeChild (state.getChildWithName (historyType), nullptr);
    if (! libraryProblem.empty())
        state.setProperty (attributes::libraryProblem, juce::String (libraryProblem), nullptr);
    if (! identityProblem.empty())
        state.setProperty (attributes::identityProblem, juce::String (identityProblem), nullptr);

    if (history != nullptr && ! history->all().empty())
    {
        juce::ValueTree steps { historyType };
        steps.setProperty (attributes::current, (int) history->currentIndex(), nullptr);
        for (const auto& step : history->all())
        {
            juce::ValueTree saved { stepType };
            writeStep (saved, step.patch, step.melody, &step.kit);
            steps.appendChild (saved, nullptr);
        }
        state.appendChild (steps, nullptr);
    }

    if (const auto xml = state.createXml())
        writeXmlContainer (*xml, destination);
}
