#pragma once

#include <string_view>

namespace kivo::tool
{

/** The served page's script: the list with its filters in the address, loaded as the user scrolls;
    star, note, More Like This and New Sounds through the API; the players and the keys. */
extern const std::string_view serveScript;

} // namespace kivo::tool
