#include "StateChunk.h"

#include "ChunkXml.h"
#include "patterns/MelodyText.h"

#include <algorithm>
#include <cmath>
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
} // namespace attributes

// The framework's binary XML container: magic, little-endian text length, UTF-8 text, a zero byte.
// Handled here with the core library alone, so that the reader can be exercised without a host.
constexpr juce::uint32 containerMagic = 0x21324356;
constexpr int headerSize = 8;

// The range of a user's brightness, the only values a kit is saved with.
constexpr float maxKitBrightness = 0.7f;

/** Every hexadecimal digit in order, either case, into 64 bits; anything else is skipped. */
std::uint64_t readHexSeed (const juce::String& text)
{
    std::uint64_t value = 0;
    for (auto c : text)
        if (const int digit = juce::CharacterFunctions::getHexDigitValue (c); digit >= 0)
            value = (value << 4) | (std::uint64_t) digit;
    return value;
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
    restored.patch = kivo::Patch::deserialize (toStd (tree[attributes::patch]));
    restored.melody = kivo::melodyFromText (toStd (tree[attributes::melody]));

    auto& kit = restored.kit;
    kit.kitCode = tree.hasProperty (attributes::kitCode) ? toStd (tree[attributes::kitCode]) : restored.patch.code;

    if (tree.hasProperty (attributes::kitSeed))
    {
        kit.kitSeed = readHexSeed (tree[attributes::kitSeed].toString());
        kit.kitBright = (float) tree[attributes::kitBright].toString().getDoubleValue();
        // Kits are only saved with a user's brightness; outside that range the kit synthesis gives
        // non-finite samples, so a damaged value falls back to the reading user's.
        if (! std::isfinite (kit.kitBright))
            kit.kitBright = newKitValues (key, kit.kitCode, 0).kitBright;
        kit.kitBright = std::clamp (kit.kitBright, -maxKitBrightness, maxKitBrightness);
    }
    else
    {
        // Chunks without kit values follow the reading user's key.
        const auto values = newKitValues (key, kit.kitCode, 0);
        kit.kitSeed = values.kitSeed;
        kit.kitBright = values.kitBright;
    }

    kit.kitStyle = tree.hasProperty (attributes::kitStyle) ? tree[attributes::kitStyle].toString().getIntValue()
                                                           : restored.patch.style;
    kit.kitStyle = std::clamp (kit.kitStyle, 0, 3);

    const int version = tree.hasProperty (attributes::kitVer) ? tree[attributes::kitVer].toString().getIntValue()
                                                              : kivo::firstKitVersion;
    kit.kitVer = version > kivo::firstKitVersion ? kivo::currentKitVersion : kivo::firstKitVersion;

    restored.tree = std::move (tree);
    return restored;
}

void writeStateChunk (juce::ValueTree state, const kivo::Patch& patch, const PreviewData* preview,
                      juce::MemoryBlock& destination)
{
    // Attributes keep the order they are first set in; a tree restored earlier may still carry some.
    state.removeAllProperties (nullptr);
    state.setProperty (attributes::patch, juce::String (patch.serialize()), nullptr);
    state.setProperty (attributes::melody,
                       juce::String (kivo::melodyToText (preview != nullptr ? preview->melody : kivo::Melody())),
                       nullptr);

    if (preview != nullptr)
    {
        state.setProperty (attributes::kitCode, juce::String (preview->kitCode), nullptr);
        state.setProperty (attributes::kitSeed, juce::String::toHexString ((juce::int64) preview->kitSeed), nullptr);
        state.setProperty (attributes::kitBright, (double) preview->kitBright, nullptr);
        state.setProperty (attributes::kitStyle, preview->kitStyle, nullptr);
        state.setProperty (attributes::kitVer, preview->kitVer, nullptr);
    }

    if (const auto xml = state.createXml())
        writeXmlContainer (*xml, destination);
}
