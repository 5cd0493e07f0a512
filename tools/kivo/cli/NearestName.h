#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivo::tool
{

/** The candidate a mistyped word most likely meant: the fewest single-letter edits away (a swap of
    two neighbours counts as one), and no more than a third of the word's letters; empty when none
    is that close. */
std::string nearestName (std::string_view word, const std::vector<std::string>& candidates);

} // namespace kivo::tool
