#pragma once

#include <array>

namespace kivo
{

/** The names of the categories and styles, by their codes (`Category` and `Style` in engine/Patch.h).
    The plug-in lists them as its choices and the tool prints and reads them: one table, so a host's
    view and a command line name every sound alike. */
constexpr std::array<const char*, 4> categoryNames { "Stab", "Bass", "Sequence", "Atmos" };
constexpr std::array<const char*, 4> styleNames { "Deep", "Dub", "Hypnotic", "Raw" };

/** Category code -1: the style's weights choose the category. */
constexpr int chooseCategory = -1;
constexpr const char* chooseCategoryName = "Random";

} // namespace kivo
