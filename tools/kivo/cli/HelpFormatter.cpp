#include "HelpFormatter.h"

#include <array>
#include <regex>
#include <sstream>
#include <string_view>
#include <utility>

namespace kivo::tool
{

namespace
{

/** Options whose values are named things, by the option's long name. */
constexpr std::array<std::pair<std::string_view, const char*>, 10> wordsByName { {
    { "category", "NAME" },
    { "style", "NAME" },
    { "character", "NAME" },
    { "origin", "NAME" },
    { "code", "CODE" },
    { "since", "DATE" },
    { "limit", "NUMBER" },
    { "key", "HEX" },
    { "patch", "FILE" },
    { "midi", "FILE" },
} };

/** "1 to 10000" from the parser's "INT in [1 - 10000]"; empty without a range. */
std::string rangeOf (const std::string& checks)
{
    static const std::regex range { R"(in \[(-?[0-9.]+) - (-?[0-9.]+)\])" };
    std::smatch found;
    if (! std::regex_search (checks, found, range))
        return {};
    return found[1].str() + " to " + found[2].str();
}

/** The word for what `option` takes, with its range where it has one. */
std::string valueWord (const CLI::Option& option)
{
    const auto full = option.get_type_name();
    const auto base = full.substr (0, full.find (':'));
    const auto checks = full.find (':') == std::string::npos ? std::string() : full.substr (full.find (':') + 1);

    std::string word;
    for (const auto& [name, named] : wordsByName)
        for (const auto& long_name : option.get_lnames())
            if (long_name == name)
                word = named;
    if (word.empty())
    {
        if (base == "INT" || base == "UINT" || base == "FLOAT")
            word = "NUMBER";
        else if (checks.find ("PATH") != std::string::npos)
            word = "PATH";
        else if (base == "TEXT")
            word = option.get_lnames() == std::vector<std::string> { "key-text" } ? "PHRASE" : "WORD";
        else
            word = base;
    }
    if (const auto range = rangeOf (checks); ! range.empty() && word == "NUMBER")
        word += " (" + range + ")";
    return word;
}

} // namespace

std::string HelpFormatter::make_option_opts (const CLI::Option* option) const
{
    if (! option->get_option_text().empty() || option->get_type_size() == 0)
        return CLI::Formatter::make_option_opts (option);

    // A positional's name already says what it is ("CODE"), and the usage line shows it is needed.
    if (option->get_lnames().empty() && option->get_snames().empty())
        return {};
    std::ostringstream out;
    out << " " << valueWord (*option);
    if (! option->get_default_str().empty())
        out << ", default " << option->get_default_str();
    if (option->get_required())
        out << ", required";
    for (const auto* excluded : option->get_excludes())
        out << ", not with " << excluded->get_name();
    return out.str();
}

} // namespace kivo::tool
