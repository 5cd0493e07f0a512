#include "TurtleCorrections.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

namespace kivo::lv2
{
namespace
{

// The framework writes one statement element per line; the corrections work on those lines.
// What marks a parameter and the properties it is described with:
constexpr std::string_view parameterType = "a lv2:Parameter ;";
constexpr std::string_view portPropertyKey = "lv2:portProperty";
constexpr std::string_view enumerationProperty = "lv2:enumeration";
constexpr std::string_view toggledProperty = "lv2:toggled";
// Its value type, as written and as corrected for a choice:
constexpr std::string_view floatRange = "rdfs:range atom:Float ;";
constexpr std::string_view integerRange = "rdfs:range atom:Int ;";
// The keys whose values are corrected:
constexpr std::string_view symbolKey = "lv2:symbol ";
constexpr std::string_view minimumKey = "lv2:minimum ";
constexpr std::string_view maximumKey = "lv2:maximum ";
constexpr std::string_view defaultKey = "lv2:default ";
constexpr std::string_view scalePointValueKey = "rdf:value ";
// Lines of the plug-in's and the presets' descriptions:
constexpr std::string_view emptyMailbox = "foaf:mbox <> ;";
constexpr std::string_view pluginTypes[] = { "a lv2:InstrumentPlugin ;", "a lv2:Plugin ;" };
constexpr std::string_view doapPrefix = "@prefix doap:";
constexpr std::string_view rdfsPrefix = "@prefix rdfs:";
constexpr std::string_view presetStateOpening = "state:state [ <";
constexpr std::string_view rdfProperty = "<http://www.w3.org/1999/02/22-rdf-syntax-ns#Property>";

std::vector<std::string> splitLines (const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size())
    {
        const auto end = text.find ('\n', start);
        if (end == std::string::npos)
        {
            lines.push_back (text.substr (start));
            break;
        }
        lines.push_back (text.substr (start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string joinLines (const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + '\n';
    return text;
}

std::string_view trimmed (std::string_view text)
{
    const auto first = text.find_first_not_of (" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of (" \t");
    return text.substr (first, last - first + 1);
}

std::string indentOf (const std::string& line)
{
    return line.substr (0, line.find_first_not_of (" \t"));
}

bool endsStatement (std::string_view line)
{
    const auto text = trimmed (line);
    return ! text.empty() && text.back() == '.';
}

/** The number that follows `key` on a line such as "lv2:maximum 4 ;". */
std::optional<double> numberAfter (std::string_view line, std::string_view key)
{
    const auto text = trimmed (line).substr (key.size());
    const auto end = text.find_first_of (" \t;");
    const auto token = text.substr (0, end);
    double value = 0.0;
    const auto [next, error] = std::from_chars (token.data(), token.data() + token.size(), value);
    if (error != std::errc() || next != token.data() + token.size())
        return std::nullopt;
    return value;
}

/** The shortest text that reads back as `value`: whole values stay integers ("4"). */
std::string numberText (double value)
{
    char buffer[32];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    return { buffer, result.ptr };
}

bool isWhole (double value)
{
    return std::isfinite (value) && value == std::floor (value);
}

/** The LV2 symbol of a parameter: the name after the prefix of its subject ("plug:mode" gives
    "mode"), when that name is a valid symbol (a letter or "_", then letters, digits and "_"). */
std::optional<std::string> symbolOf (std::string_view subject)
{
    const auto name = trimmed (subject).substr (trimmed (subject).rfind (':') + 1);
    const auto symbolCharacter = [] (char c, bool first)
    { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (! first && c >= '0' && c <= '9'); };
    if (name.empty())
        return std::nullopt;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (! symbolCharacter (name[i], i == 0))
            return std::nullopt;
    return std::string (name);
}

/** One parameter's statement, from its subject line to the line ending in ".". */
Corrected correctParameter (std::vector<std::string> lines)
{
    const auto& subject = lines.front();
    const auto symbol = symbolOf (subject);
    if (! symbol)
        return Refusal { "no LV2 symbol can be made of the name of " + subject };
    std::optional<double> minimum, maximum, defaultValue;
    std::optional<std::size_t> range, minimumLine, maximumLine, defaultLine;
    bool enumeration = false, toggled = false;
    std::vector<std::size_t> scalePoints;
    std::vector<std::string> kept;

    for (const auto& line : lines)
    {
        const auto text = trimmed (line);
        if (text.starts_with (portPropertyKey))
        {
            if (endsStatement (line))
                return Refusal { "the port properties end the statement of " + subject };
            enumeration = enumeration || text.find (enumerationProperty) != std::string_view::npos;
            toggled = toggled || text.find (toggledProperty) != std::string_view::npos;
            continue;
        }
        if (text.starts_with (minimumKey) && ! (minimum = numberAfter (line, minimumKey)))
            return Refusal { "unreadable minimum of " + subject + ": " + line };
        if (text.starts_with (maximumKey) && ! (maximum = numberAfter (line, maximumKey)))
            return Refusal { "unreadable maximum of " + subject + ": " + line };
        if (text.starts_with (defaultKey) && ! (defaultValue = numberAfter (line, defaultKey)))
            return Refusal { "unreadable default of " + subject + ": " + line };
        if (text.starts_with (minimumKey))
            minimumLine = kept.size();
        if (text.starts_with (maximumKey))
            maximumLine = kept.size();
        if (text.starts_with (defaultKey))
            defaultLine = kept.size();
        if (text == floatRange)
            range = kept.size();
        if (text.starts_with (scalePointValueKey))
            scalePoints.push_back (kept.size());
        kept.push_back (line);
        if (kept.size() == 2)
            kept.push_back (indentOf (line) + std::string (symbolKey) + "\"" + *symbol + "\" ;");
    }

    if (scalePoints.empty())
        return joinLines (kept);
    if (! minimum || ! maximum)
        return Refusal { "scale points without a minimum and a maximum in " + subject };
    if (scalePoints.size() < 2)
        return Refusal { "a single scale point in " + subject };

    // The framework places the scale points evenly from the first position to the last, in order.
    const auto steps = (double) (scalePoints.size() - 1);
    bool wholeValues = isWhole (*minimum) && isWhole (*maximum) && (! defaultValue || isWhole (*defaultValue));
    for (std::size_t i = 0; i < scalePoints.size(); ++i)
    {
        auto& line = kept[scalePoints[i]];
        const auto value = *minimum + (*maximum - *minimum) * (double) i / steps;
        wholeValues = wholeValues && isWhole (value);
        line = indentOf (line) + std::string (scalePointValueKey) + numberText (value) + " ;";
    }

    // A choice whose values are whole numbers is an integer property: hosts that read the range
    // (Ardour, Qtractor, jalv) then step it from choice to choice instead of offering the values in
    // between, and the plug-in reads the integer a host sends as it reads a float. Port properties
    // such as lv2:enumeration belong to ports only, so the range is what says so here.
    if (enumeration && ! toggled && wholeValues && range)
    {
        kept[*range] = indentOf (kept[*range]) + std::string (integerRange);
        const auto restate = [&kept] (std::optional<std::size_t> at, std::string_view key, std::optional<double> value)
        {
            if (at && value && ! endsStatement (kept[*at]))
                kept[*at] = indentOf (kept[*at]) + std::string (key) + numberText (*value) + " ;";
        };
        restate (minimumLine, minimumKey, minimum);
        restate (maximumLine, maximumKey, maximum);
        restate (defaultLine, defaultKey, defaultValue);
    }
    return joinLines (kept);
}

bool isPluginType (std::string_view line)
{
    const auto text = trimmed (line);
    for (const auto type : pluginTypes)
        if (text == type)
            return true;
    return false;
}

} // namespace

Corrected correctPluginDescription (const std::string& dspTtl)
{
    if (dspTtl.find (doapPrefix) == std::string::npos)
        return Refusal { "the description declares no doap prefix" };

    const auto lines = splitLines (dspTtl);
    std::string corrected;
    bool sawParameter = false;
    bool sawPlugin = false;

    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        if (i + 1 < lines.size() && trimmed (lines[i + 1]) == parameterType)
        {
            auto end = i + 1;
            while (end < lines.size() && ! endsStatement (lines[end]))
                ++end;
            if (end == lines.size())
                return Refusal { "the statement of " + line + " does not end" };

            auto parameter = correctParameter ({ lines.begin() + (std::ptrdiff_t) i, lines.begin() + (std::ptrdiff_t) end + 1 });
            if (auto* refusal = std::get_if<Refusal> (&parameter))
                return *refusal;
            corrected += std::get<std::string> (parameter);
            sawParameter = true;
            i = end;
            continue;
        }
        if (trimmed (line) == emptyMailbox)
            continue;
        if (isPluginType (line))
        {
            const auto types = trimmed (line);
            corrected += indentOf (line) + std::string (types.substr (0, types.size() - 1)) + ", doap:Project ;\n";
            sawPlugin = true;
            continue;
        }
        corrected += line + '\n';
    }

    if (! sawParameter)
        return Refusal { "the description has no parameter" };
    if (! sawPlugin)
        return Refusal { "the description declares no plug-in type" };
    return corrected;
}

Corrected correctManifest (const std::string& manifestTtl)
{
    const auto opening = manifestTtl.find (presetStateOpening);
    if (opening == std::string::npos)
        return manifestTtl;

    const auto start = opening + presetStateOpening.size();
    const auto end = manifestTtl.find ('>', start);
    if (end == std::string::npos)
        return Refusal { "a preset's state names no property" };
    if (manifestTtl.find (rdfsPrefix) == std::string::npos)
        return Refusal { "the manifest declares no rdfs prefix" };

    const auto property = manifestTtl.substr (start, end - start);
    return manifestTtl + "\n<" + property + ">\n"
         + "\ta " + std::string (rdfProperty) + " ;\n"
         + "\trdfs:label \"program\" ;\n"
         + "\trdfs:comment \"The index of the program a preset selects.\" .\n";
}

} // namespace kivo::lv2
