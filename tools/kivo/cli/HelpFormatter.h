#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace kivo::tool
{

/** Help in words a user knows: what an option takes reads "NUMBER (1 to 10000)", "FILE", "FOLDER"
    or "CODE" rather than the parser's "INT:INT in [1 - 10000]" or "TEXT:PATH". */
class HelpFormatter : public CLI::Formatter
{
public:
    std::string make_option_opts (const CLI::Option* option) const override;
};

} // namespace kivo::tool
