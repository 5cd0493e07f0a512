#pragma once

#include "kivo/files/SoundJson.h"

#include "library/SoundBrowsing.h"

#include <filesystem>
#include <map>
#include <string>

namespace kivo::tool
{

/** A request's query, decoded: name to value, a name possibly more than once. */
using QueryParams = std::multimap<std::string, std::string>;

/** An answer of the browser's API: the HTTP status and a JSON body. */
struct ApiAnswer
{
    int status = 200;
    Json body;
};

/** The most sounds one page of the list holds. */
constexpr std::int64_t maxPageCount = 500;

/** The list query a page's address asks for: category, style, character, origin (plugin or tool),
    starred (1), key ("A dorian"), tempo_min, tempo_max, note (text in the note), sort (time, code,
    loudness, tempo), order (asc or desc), offset and count. A value the list cannot take, or a name
    it does not know, is a usage `Failure` naming it. */
BrowseQuery browseQueryFrom (const QueryParams& params);

/** The sounds the page asks for, and where the next page starts (null after the last). */
ApiAnswer listSounds (const std::filesystem::path& library, const QueryParams& params);

/** Stars or unstars (`{"starred": true}`) or notes (`{"note": "..."}`) the sound `code`, from a request's
    body; answers with the sound's row as it now stands. A body that is no such object, an unknown code
    or a note too long changes nothing and is answered with one line. */
ApiAnswer editSound (const std::filesystem::path& library, const std::string& code, const std::string& body);

/** An error answer: `{"error": message}`. */
ApiAnswer apiError (int status, const std::string& message);

} // namespace kivo::tool
