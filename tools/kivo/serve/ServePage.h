#pragma once

#include <string>

namespace kivo::tool
{

/** The page `kivo serve` serves: the gallery's look and cards, with the library's filters, star, note,
    More Like This and New Sounds. One HTML file with its style and script inside; everything it shows
    of the library it asks the API for. */
std::string servePage();

} // namespace kivo::tool
