// The corrections of the framework's LV2 text on layouts the plug-in's own description does not
// show: a range that does not start at zero, and text it must refuse rather than half-correct.

#include "TurtleCorrections.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Only the doap prefix is declared, and the other prefixes the fragments use never are; leaving
// this line out is one of the cases that must be refused.
const std::string prefixes = "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n";
// The plug-in statement with its lv2:InstrumentPlugin type; the "no plug-in type" case leaves it
// out and expects a refusal.
const std::string plugin = "<https://example.org/p>\n\ta lv2:InstrumentPlugin ;\n\tdoap:name \"p\" .\n";

std::string parameter (const std::string& range, const std::string& points)
{
    // The range text is spliced in verbatim between the label and the port property, so an empty
    // range gives scale points with no minimum or maximum at all.
    return "plug:gain\n\ta lv2:Parameter ;\n\trdfs:label \"Gain\" ;\n" + range
         + "\tlv2:portProperty lv2:enumeration ;\n\tlv2:scalePoint " + points + " .\n\n";
}

/** A parameter as the framework writes it: named `name`, a float range, its port properties. */
std::string framedParameter (const std::string& name, const std::string& range, const std::string& properties,
                             const std::string& points)
{
    // Unlike parameter, the label equals the name and a float range comes before the limits;
    // `properties` is written exactly as given, trailing space included, before its " ;".
    return "plug:" + name + "\n\ta lv2:Parameter ;\n\trdfs:label \"" + name + "\" ;\n\trdfs:range atom:Float ;\n"
         + range + "\tlv2:portProperty " + properties + " ;\n\tlv2:scalePoint " + points + " .\n\n";
}

std::string point (const std::string& label, const std::string& value)
{
    // Each scale point is an anonymous node with a label and an rdf:value; callers join several
    // with ", ".
    return "[\n\t\trdfs:label \"" + label + "\" ;\n\t\trdf:value " + value + " ;\n\t]";
}

} // namespace

TEST (DescriptionCorrectionTest, ScalePointsTakeThePlainValuesOfTheirPositions)
{
    // The points sit at 0, 0.5 and 1 while the range runs from -2 to 2, so their positions 0, 1
    // and 2 spread over that range give -2, 0 and 2.
    const auto text = prefixes
                    + parameter ("\tlv2:minimum -2 ;\n\tlv2:maximum 2\t ;\n",
                                 point ("Low", "0") + ", " + point ("Mid", "0.5") + ", " + point ("High", "1"))
                    + plugin;
    const auto corrected = kivo::lv2::correctPluginDescription (text);
    // On a refusal its message is printed, so a failing run shows what the corrector rejected.
    ASSERT_TRUE (std::holds_alternative<std::string> (corrected)) << std::get<kivo::lv2::Refusal> (corrected).message;
    const auto& result = std::get<std::string> (corrected);

    // The match includes the label, so each value is checked against its own point, in the exact
    // layout the corrector writes.
    EXPECT_NE (result.find ("\"Low\" ;\n\t\trdf:value -2 ;"), std::string::npos) << result;
    EXPECT_NE (result.find ("\"Mid\" ;\n\t\trdf:value 0 ;"), std::string::npos) << result;
    EXPECT_NE (result.find ("\"High\" ;\n\t\trdf:value 2 ;"), std::string::npos) << result;
    // The enumeration port property is removed altogether, not rewritten.
    EXPECT_EQ (result.find ("lv2:portProperty"), std::string::npos) << result;
}

// Each case lacks one piece the correction needs and must come back as a Refusal, never as partly
// rewritten text.
TEST (DescriptionCorrectionTest, RefusesTextItCannotCorrectWhole)
{
    const auto twoPoints = point ("Off", "0") + ", " + point ("On", "1");
    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        { "scale points without a range", prefixes + parameter ("", twoPoints) + plugin },
        { "an unreadable maximum", prefixes + parameter ("\tlv2:minimum 0 ;\n\tlv2:maximum one ;\n", twoPoints) + plugin },
        { "a single scale point", prefixes + parameter ("\tlv2:minimum 0 ;\n\tlv2:maximum 1 ;\n", point ("Only", "0")) + plugin },
        { "a parameter statement that never ends", prefixes + "plug:gain\n\ta lv2:Parameter ;\n\trdfs:label \"Gain\" ;\n" },
        { "no parameter", prefixes + plugin },
        { "no plug-in type", prefixes + parameter ("\tlv2:minimum 0 ;\n\tlv2:maximum 1 ;\n", twoPoints) },
        { "no doap prefix", parameter ("\tlv2:minimum 0 ;\n\tlv2:maximum 1 ;\n", twoPoints) + plugin },
    };
    // c.what names the failing case, since every case shares one expectation.
    for (const auto& c : cases)
        EXPECT_TRUE (std::holds_alternative<kivo::lv2::Refusal> (kivo::lv2::correctPluginDescription (c.text))) << c.what;
}

TEST (DescriptionCorrectionTest, AChoiceAmongWholeValuesIsAnIntegerAndEveryParameterHasItsSymbol)
{
    // Hosts read a property's kind from its range: only a choice whose every value is whole can be
    // stepped as an integer; a switch stays what the framework made it.
    const auto three = point ("A", "0") + ", " + point ("B", "0.5") + ", " + point ("C", "1");
    // Two whole points, used by the switch and by the unnamed parameter below.
    const auto two = point ("Off", "0") + ", " + point ("On", "1");
    const struct
    {
        const char* what;
        std::string parameter;
        // Whether the corrected range is to be atom:Int rather than atom:Float.
        bool integer;
    } cases[] = {
        { "a choice of three from 0 to 2",
          framedParameter ("style", "\tlv2:default 0 ;\n\tlv2:minimum 0 ;\n\tlv2:maximum 2\t ;\n", "lv2:enumeration ", three), true },
        { "a choice of three from 0 to 1",
          framedParameter ("style", "\tlv2:default 0 ;\n\tlv2:minimum 0 ;\n\tlv2:maximum 1\t ;\n", "lv2:enumeration ", three), false },
        { "a choice whose default lies between its values",
          framedParameter ("style", "\tlv2:default 0.5 ;\n\tlv2:minimum 0 ;\n\tlv2:maximum 2\t ;\n", "lv2:enumeration ", three), false },
        { "a switch",
          framedParameter ("style", "\tlv2:default 0 ;\n\tlv2:minimum 0 ;\n\tlv2:maximum 1\t ;\n", "lv2:enumeration , lv2:toggled ", two), false },
    };
    // Traced: three points over 0 to 2 sit at 0, 1, 2, all whole, so Int; over 0 to 1 they sit at
    // 0, 0.5, 1, so Float; a default of 0.5 is not whole; the switch carries lv2:toggled and keeps
    // Float although 0 and 1 are whole.
    for (const auto& c : cases)
    {
        const auto corrected = kivo::lv2::correctPluginDescription (prefixes + c.parameter + plugin);
        ASSERT_TRUE (std::holds_alternative<std::string> (corrected)) << c.what << ": " << std::get<kivo::lv2::Refusal> (corrected).message;
        const auto& result = std::get<std::string> (corrected);
        // The symbol comes from the name after plug: and must follow the type line directly.
        EXPECT_NE (result.find ("\ta lv2:Parameter ;\n\tlv2:symbol \"style\" ;\n"), std::string::npos) << c.what << '\n' << result;
        // Exactly one of the two ranges may appear, so the integer range replaces the float one
        // instead of standing beside it.
        EXPECT_EQ (result.find ("rdfs:range atom:Int ;") != std::string::npos, c.integer) << c.what << '\n' << result;
        EXPECT_EQ (result.find ("rdfs:range atom:Float ;") != std::string::npos, ! c.integer) << c.what << '\n' << result;
        if (c.integer)
        {
            // The framework's "2\t ;" layout comes out as a plain "2 ;" once the range is an
            // integer.
            EXPECT_NE (result.find ("\tlv2:maximum 2 ;\n"), std::string::npos) << c.what << '\n' << result;
        }
    }

    // A name that makes no LV2 symbol is refused rather than described without one.
    const auto unnamed = framedParameter ("new-sound", "\tlv2:minimum 0 ;\n\tlv2:maximum 1 ;\n", "lv2:enumeration ", two);
    // LV2 symbols may hold only letters, digits and underscores, so the hyphen in "new-sound"
    // leaves no symbol to write.
    EXPECT_TRUE (std::holds_alternative<kivo::lv2::Refusal> (kivo::lv2::correctPluginDescription (prefixes + unnamed + plugin)));
}
