#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo
{

/** One element of a saved state's XML text: its tag, its attributes in the order they were written
    (values with entities and character references replaced, UTF-8) and its child elements. */
struct ChunkElement
{
    struct Attribute
    {
        std::string name;
        std::string value;
    };

    std::string tag;
    std::vector<Attribute> attributes;
    std::vector<ChunkElement> children;
};

/** How much a saved state may hold. A real one is a few kilobytes, two levels deep, with a handful of
    elements; the limits only stop a damaged or hostile chunk from costing time, memory or stack. */
namespace chunkXmlLimits
{
constexpr std::size_t maxTextBytes = std::size_t { 1 } << 20;
constexpr int maxDepth = 8;
constexpr std::size_t maxElements = 4096;
constexpr std::size_t maxAttributes = 64;
constexpr std::size_t maxNameBytes = 256;
} // namespace chunkXmlLimits

/** Reads the XML a saved state is written in, and nothing else: an optional `<?xml ...?>` declaration,
    one root element, elements with attributes (double or single quotes; the five predefined entities
    and decimal or hexadecimal character references), self-closing tags and whitespace between them.
    Empty for anything outside that: text that is no clean UTF-8, text content, comments, CDATA,
    doctypes, processing instructions, unknown entities, repeated attributes, unbalanced or too deeply
    nested tags, anything after the root, or text beyond the limits above. Every byte read lies in
    `text`. */
std::optional<ChunkElement> parseChunkXml (std::string_view text);

} // namespace kivo
