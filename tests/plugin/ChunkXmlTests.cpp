// The saved state's own XML reader: it must read back exactly what the framework's XML writer produces
// for a saved state, and refuse everything else without reading outside the text it is given.
#include "ChunkXml.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace
{

/** Parses a copy of exactly the text's bytes, with nothing after them, so that a sanitizer build
    reports any read past the end. */
std::optional<kivo::ChunkElement> parseExactCopy (std::string_view text)
{
    // Copying into a vector of exactly the text's length leaves no terminating zero after the last
    // byte, so under a sanitizer any read one byte past the end lands outside the allocation and
    // is reported; a std::string would keep a terminator there that hides such a read.
    const std::vector<char> bytes (text.begin(), text.end());
    return kivo::parseChunkXml (std::string_view (bytes.data(), bytes.size()));
}

// Builds `depth` nested elements as opening tags followed by closing tags, so nested (2) is
// "<e><e></e></e>"; the tests use it at maxDepth and maxDepth + 1 to bracket the depth limit.
std::string nested (int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<e>";
    for (int i = 0; i < depth; ++i)
        text += "</e>";
    return text;
}

// withAttributes (2) gives `<e a0="" a1=""/>`: numbered names keep the repeated-attribute rule
// from refusing it, and empty values keep the text limit out of play, so only the attribute count
// is tested.
std::string withAttributes (int count)
{
    std::string text = "<e";
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string (i) + "=\"\"";
    return text + "/>";
}

/** A saved state as the writer lays it out: declaration, root with the patch and melody, parameters. */
const std::string savedState = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KivoSynth patch=\"code=AB12&#10;cutoff=0.5&#10;\" "
                               "melody=\"9||122|4|\" kitSeed=\"ff\"><PARAM id=\"mode\" value=\"1\"/>"
                               "<PARAM id=\"style\" value=\"2\"/></KivoSynth>";

} // namespace

// Values a patch or melody text could hold, through the same writer and format the state chunk uses.
TEST (ChunkXml, ReadsBackWhatTheFrameworkWritesExactly)
{
    // The values cover an empty value, patch and melody texts, characters the writer has to
    // escape, tabs and carriage returns, control bytes, multi-byte UTF-8 and a long run, so the
    // reader's unescaping is checked against the real writer's escaping.
    const std::vector<std::string> values {
        "",
        "code=NC92HVU47\nparent=\nversion=1\ncutoff=514.632751\n",
        "11|dorian|124|4|2,2,59,96;2,1,62,96;",
        "quotes \" and ' and <tags> & ampersands &amp; &#10; as text",
        "tab\tcarriage\rreturn\r\nline\n",
        "\x01\x1f\x7f control characters",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9 beyond ASCII",
        std::string (100000, 'x'),
    };

    juce::XmlElement root ("KivoSynth");
    for (size_t i = 0; i < values.size(); ++i)
        root.setAttribute ("v" + juce::String ((int) i), juce::String::fromUTF8 (values[i].data(), (int) values[i].size()));
    for (const auto* id : { "mode", "category", "style" })
    {
        auto* param = root.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", 1.5);
    }
    // The single-line format writes the same elements without line breaks between them; the parse
    // must still return each attribute's original bytes.
    const auto text = root.toString (juce::XmlElement::TextFormat().singleLine()).toStdString();

    const auto parsed = parseExactCopy (text);
    ASSERT_TRUE (parsed.has_value()) << text.substr (0, 300);
    EXPECT_EQ (parsed->tag, "KivoSynth");
    // The root holds only v0 to v7, and the checks below expect them back in the order they were
    // written.
    ASSERT_EQ (parsed->attributes.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
    {
        EXPECT_EQ (parsed->attributes[i].name, "v" + std::to_string (i));
        EXPECT_EQ (parsed->attributes[i].value, values[i]) << "value " << i;
    }
    // Three PARAM children were added; the last is "style", with its attributes in the order set:
    // id, then value, which the double 1.5 wrote as the text "1.5".
    ASSERT_EQ (parsed->children.size(), 3u);
    EXPECT_EQ (parsed->children[2].tag, "PARAM");
    ASSERT_EQ (parsed->children[2].attributes.size(), 2u);
    EXPECT_EQ (parsed->children[2].attributes[0].value, "style");
    EXPECT_EQ (parsed->children[2].attributes[1].value, "1.5");
}

// Well-formed variants of the subset: what another careful writer could produce.
TEST (ChunkXml, AcceptsTheSubsetInItsForms)
{
    struct Case
    {
        std::string text;
        std::string value; // of the root's first attribute
    };
    // These cover single-quoted values, the five named entities, decimal and hexadecimal
    // references (leading zeros allowed, hex digits in either case, up to U+10FFFF) turned into
    // UTF-8 bytes, whitespace around names and the equals sign, declaration forms, and name
    // characters such as _ : - and the dot.
    const std::vector<Case> cases {
        { "<e a=\"1\"/>", "1" },
        { "<e a='say \"hi\"'/>", "say \"hi\"" },
        { "<e a=\"it's\"></e>", "it's" },
        { "<e a=\"&amp;&lt;&gt;&quot;&apos;\"/>", "&<>\"'" },
        { "<e a=\"&#065;&#65;&#x42;&#x6a;&#x6A;&#233;&#x1F3B9;&#x10FFFF;\"/>", "AABjj\xc3\xa9\xf0\x9f\x8e\xb9\xf4\x8f\xbf\xbf" },
        { " \r\n\t<e  a = \"x\"\n\tb='y' >\n <f/> </e >\n", "x" },
        { "<?xml version=\"1.0\"?><e a=\"x\"/>", "x" },
        { "<?xml version='1.0' encoding='utf-8' standalone='yes' ?>\n<e a=\"x\"/>", "x" },
        { "<_:e-1.2 a:b_c-d.e=\"x\"/>", "x" },
        { "<e a=\"\xe2\x82\xac\xf0\x9f\x8e\xb9\"/>", "\xe2\x82\xac\xf0\x9f\x8e\xb9" },
    };
    for (const auto& c : cases)
    {
        const auto parsed = parseExactCopy (c.text);
        ASSERT_TRUE (parsed.has_value()) << c.text;
        ASSERT_FALSE (parsed->attributes.empty()) << c.text;
        EXPECT_EQ (parsed->attributes.front().value, c.value) << c.text;
    }

    // The &#10; references in the patch attribute come back as newlines, which is how a serialized
    // patch keeps its line breaks.
    const auto state = parseExactCopy (savedState);
    ASSERT_TRUE (state.has_value());
    EXPECT_EQ (state->attributes[0].value, "code=AB12\ncutoff=0.5\n");
    ASSERT_EQ (state->children.size(), 2u);
    // The second PARAM's second attribute is its value, "2".
    EXPECT_EQ (state->children[1].attributes[1].value, "2");

    // Both limits are inclusive: exactly maxDepth levels and exactly maxAttributes attributes are
    // accepted, and the refusal cases below add one to each.
    EXPECT_TRUE (parseExactCopy (nested (kivo::chunkXmlLimits::maxDepth)).has_value());
    EXPECT_TRUE (parseExactCopy (withAttributes ((int) kivo::chunkXmlLimits::maxAttributes)).has_value());
}

TEST (ChunkXml, RefusesAnythingElse)
{
    struct Case
    {
        const char* why;
        std::string text;
    };
    // Each case breaks exactly one rule, so a refusal can only come from that rule. The zero-byte
    // case passes its length, 11, so that the string keeps the embedded zero instead of ending at
    // it. A value of exactly maxTextBytes bytes is refused, while a name must exceed maxNameBytes
    // to be refused.
    const std::vector<Case> cases {
        { "empty", "" },
        { "only a declaration", "<?xml version=\"1.0\"?>" },
        { "unknown entity", "<e a=\"&nbsp;\"/>" },
        { "entity without semicolon", "<e a=\"&amp\"/>" },
        { "bare ampersand", "<e a=\"a & b\"/>" },
        { "entity of another case", "<e a=\"&AMP;\"/>" },
        { "character reference zero", "<e a=\"&#0;\"/>" },
        { "reference of padding zeros", "<e a=\"&#x0000000000041;\"/>" },
        { "empty character reference", "<e a=\"&#;\"/>" },
        { "empty hexadecimal reference", "<e a=\"&#x;\"/>" },
        { "surrogate reference", "<e a=\"&#xD800;\"/>" },
        { "reference beyond Unicode", "<e a=\"&#x110000;\"/>" },
        { "reference far beyond Unicode", "<e a=\"&#99999999999999999999;\"/>" },
        { "reference with a bad digit", "<e a=\"&#12a;\"/>" },
        { "upper-case X reference", "<e a=\"&#X41;\"/>" },
        { "lone continuation byte", "<e a=\"\x80\"/>" },
        { "byte that is never UTF-8", "<e a=\"\xff\"/>" },
        { "overlong encoding", "<e a=\"\xc0\xaf\"/>" },
        { "overlong three bytes", "<e a=\"\xe0\x80\xaf\"/>" },
        { "encoded surrogate", "<e a=\"\xed\xa0\x80\"/>" },
        { "beyond U+10FFFF", "<e a=\"\xf4\x90\x80\x80\"/>" },
        { "lead byte cut short by the quote", "<e a=\"\xe2\x82\"/>" },
        { "lead byte at the very end", "<e a=\"x\"/>\xf0" },
        { "control character", "<e a=\"\x01\"/>" },
        { "zero byte", std::string ("<e a=\"x\0y\"/>", 11) },
        { "unclosed root", "<e>" },
        { "unclosed child", "<e><f></e>" },
        { "crossed tags", "<e><f></e></f>" },
        { "closing tag of another name", "<e></f>" },
        { "closing tag only", "</e>" },
        { "two roots", "<e/><f/>" },
        { "text after the root", "<e/>x" },
        { "text content", "<e>x</e>" },
        { "comment", "<e><!-- c --></e>" },
        { "comment before the root", "<!-- c --><e/>" },
        { "CDATA", "<e><![CDATA[x]]></e>" },
        { "doctype", "<!DOCTYPE e><e/>" },
        { "processing instruction", "<e><?p x?></e>" },
        { "declaration after the root", "<e/><?xml version=\"1.0\"?>" },
        { "declaration of another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><e/>" },
        { "declaration without version", "<?xml encoding=\"UTF-8\"?><e/>" },
        { "declaration of version 2", "<?xml version=\"2.0\"?><e/>" },
        { "unknown declaration field", "<?xml version=\"1.0\" x=\"1\"?><e/>" },
        { "unclosed declaration", "<?xml version=\"1.0\"<e/>" },
        { "repeated attribute", "<e a=\"1\" a=\"2\"/>" },
        { "unquoted attribute", "<e a=1/>" },
        { "attribute without value", "<e a/>" },
        { "attributes run together", "<e a=\"1\"b=\"2\"/>" },
        { "mismatched quotes", "<e a=\"1'/>" },
        { "unclosed quote", "<e a=\"1/>" },
        { "less-than in a value", "<e a=\"<\"/>" },
        { "name starting with a digit", "<1e/>" },
        { "name beyond ASCII", "<\xc3\xa9/>" },
        { "space before the tag name", "< e/>" },
        { "space inside the self-closing end", "<e / >" },
        { "too deep", nested (kivo::chunkXmlLimits::maxDepth + 1) },
        { "too many attributes", withAttributes ((int) kivo::chunkXmlLimits::maxAttributes + 1) },
        { "too long a name", "<" + std::string (kivo::chunkXmlLimits::maxNameBytes + 1, 'e') + "/>" },
        { "too long a text", "<e a=\"" + std::string (kivo::chunkXmlLimits::maxTextBytes, 'x') + "\"/>" },
    };
    for (const auto& c : cases)
        EXPECT_FALSE (parseExactCopy (c.text).has_value()) << c.why;
}

// A chunk cut short anywhere is no saved state, whatever the cut leaves looking well-formed.
TEST (ChunkXml, RefusesEveryTruncation)
{
    // Checking the full text first shows that the refusals below come from the cut alone.
    ASSERT_TRUE (parseExactCopy (savedState).has_value());
    // Every prefix is tried, from the empty string to one byte short, so a cut inside a tag, an
    // entity or the declaration is refused as well.
    for (size_t length = 0; length < savedState.size(); ++length)
        EXPECT_FALSE (parseExactCopy (std::string_view (savedState).substr (0, length)).has_value()) << length;
}

TEST (ChunkXml, RefusesTooManyElements)
{
    // The root plus maxElements - 1 children is exactly maxElements elements and is accepted; one
    // more child goes past the limit.
    std::string flat = "<e>";
    for (size_t i = 0; i < kivo::chunkXmlLimits::maxElements - 1; ++i)
        flat += "<f/>";
    EXPECT_TRUE (parseExactCopy (flat + "</e>").has_value());
    EXPECT_FALSE (parseExactCopy (flat + "<f/></e>").has_value());
}
