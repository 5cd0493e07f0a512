/*
 * Answers the serve API's list and edit requests against the sound library file. browseQueryFrom
 * checks every list parameter (a known name, given at most once, a value in range) and throws a
 * usage error at the first bad one. listSounds turns that error into a 400 and a library failure
 * into a 500, and otherwise returns one page of sounds with the offset of the next page. editSound
 * takes a JSON body that changes either the star or the note and answers with the sound as it is
 * then stored. Each call opens the library on its own, to read for lists and to write for edits.
 */
#include "SoundApi.h"

#include "kivo/cli/Commands.h"
#include "kivo/cli/Options.h"
#include "kivo/cli/Text.h"
#include "kivo/commands/HistoryCommand.h"

#include "patterns/Melody.h"
#include "patterns/Scales.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

namespace kivo::tool
{

namespace
{

/** A first screen's cards and some to scroll into; more come as the list is scrolled. */
constexpr std::int64_t defaultPageCount = 24;
// Bounds the offset so that offset + count, sent back as next, stays far inside the range of
// std::int64_t.
constexpr std::int64_t maxOffset = 1000000000;

/** The names a list query takes; any other is refused, so a typing slip in a bookmark shows. */
const std::set<std::string> queryNames { "token", "category", "style", "character", "origin", "starred", "key", "tempo_min",
                                         "tempo_max", "note", "sort", "order", "offset", "count" };

// from_chars must use the whole text: "12x" stops at the x and is refused, " 5" is refused for the
// space, and "-5" parses but fails the range when low is 0.
std::int64_t wholeNumber (const std::string& name, const std::string& text, std::int64_t low, std::int64_t high)
{
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars (text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end || value < low || value > high)
        throw usageError (name + " takes a whole number from " + std::to_string (low) + " to " + std::to_string (high) + ", not '"
                          + text + "'");
    return value;
}

double tempo (const std::string& name, const std::string& text)
{
    double value = 0.0;
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars (text.data(), end, value);
    // The range test is negated, so NaN fails it as well, because every comparison with NaN is
    // false, and infinity fails the upper bound.
    if (text.empty() || result.ec != std::errc() || result.ptr != end || ! (value >= minTempo && value <= maxTempo))
        throw usageError (name + " takes a tempo from " + std::to_string ((int) minTempo) + " to " + std::to_string ((int) maxTempo)
                          + " bpm, not '" + text + "'");
    return value;
}

/** "A dorian", as the list shows keys, in any letter case. */
void setKey (BrowseQuery& query, const std::string& text)
{
    // Tries every root with every scale and compares the lower-cased names, so "a DORIAN" finds "A
    // dorian". The first match sets both root and scale.
    for (int root = 0; root < 12; ++root)
        for (const auto scale : scaleNames)
        {
            Melody melody;
            melody.root = root;
            melody.scaleName = std::string (scale);
            if (lowerCase (melody.keyName()) == lowerCase (text))
            {
                query.root = root;
                query.scale = std::string (scale);
                return;
            }
        }
    throw usageError ("key takes a key such as 'A dorian' or 'C# natural minor', not '" + text + "'");
}

// A name repeated in the query, as in style=a&style=b, is refused instead of one value being
// picked. A missing name gives the empty string, which every caller takes as "not set".
std::string only (const QueryParams& params, const std::string& name)
{
    if (params.count (name) > 1)
        throw usageError (name + " is given more than once");
    const auto found = params.find (name);
    return found == params.end() ? std::string() : found->second;
}

} // namespace

// Sends the body {"error": message}, which the page's script reads as the text of the error it
// throws.
ApiAnswer apiError (int status, const std::string& message)
{
    return { status, Json { { "error", message } } };
}

BrowseQuery browseQueryFrom (const QueryParams& params)
{
    // Unknown names are refused before any value is read, so a bad name is reported even when its
    // value is also bad.
    for (const auto& [name, value] : params)
        if (queryNames.count (name) == 0)
            throw usageError ("the list takes no '" + name + "'");
    HistoryOptions filters;
    filters.category = only (params, "category");
    filters.style = only (params, "style");
    filters.character = only (params, "character");
    filters.origin = only (params, "origin");
    const auto starred = only (params, "starred");
    if (! starred.empty() && starred != "1" && starred != "0")
        throw usageError ("starred takes 1 or 0, not '" + starred + "'");
    // A starred value of "0" and a missing one both leave the star filter off.
    filters.starred = starred == "1";

    BrowseQuery query;
    query.filter = filterFrom (filters);
    if (const auto key = only (params, "key"); ! key.empty())
        setKey (query, key);
    if (const auto text = only (params, "tempo_min"); ! text.empty())
        query.slowest = tempo ("tempo_min", text);
    if (const auto text = only (params, "tempo_max"); ! text.empty())
        query.fastest = tempo ("tempo_max", text);
    query.noteText = only (params, "note");
    if (query.noteText.size() > maxNoteBytes)
        throw usageError ("note text is longer than any note");

    const auto sort = only (params, "sort");
    // Sort names match exactly and with case, so "Time" is refused.
    const std::pair<const char*, SoundOrder> orders[] = {
        { "time", SoundOrder::time }, { "code", SoundOrder::code }, { "loudness", SoundOrder::loudness }, { "tempo", SoundOrder::tempo },
    };
    const auto order = std::find_if (std::begin (orders), std::end (orders), [&] (const auto& o) { return sort == o.first; });
    if (! sort.empty() && order == std::end (orders))
        throw usageError ("sort takes time, code, loudness or tempo, not '" + sort + "'");
    query.order = sort.empty() ? SoundOrder::time : order->second;
    const auto direction = only (params, "order");
    if (! direction.empty() && direction != "asc" && direction != "desc")
        throw usageError ("order takes asc or desc, not '" + direction + "'");
    // Codes read best from A on; times, loudness and tempo from the newest, loudest and fastest.
    query.ascending = direction.empty() ? query.order == SoundOrder::code : direction == "asc";
    if (const auto text = only (params, "offset"); ! text.empty())
        query.offset = wholeNumber ("offset", text, 0, maxOffset);
    // Without a count a page holds 24 sounds, and a given count must be from 1 to maxPageCount.
    query.count = defaultPageCount;
    if (const auto text = only (params, "count"); ! text.empty())
        query.count = wholeNumber ("count", text, 1, maxPageCount);
    return query;
}

ApiAnswer listSounds (const std::filesystem::path& file, const QueryParams& params)
{
    BrowseQuery query;
    try
    {
        // Bad parameters answer 400 before the library is opened.
        query = browseQueryFrom (params);
    }
    catch (const Failure& e)
    {
        return apiError (400, e.what());
    }
    try
    {
        const SoundLibrary library (file, SoundLibrary::Access::read);
        const auto sounds = library.browse (query);
        Json list = Json::array();
        for (const auto& sound : sounds)
            list.push_back (soundJson (sound));
        // A full page is taken to mean there are more. Offset 48 with count 24 returning 24 sounds
        // gives next 72. If exactly 24 were left, the next request returns an empty page and next
        // is null.
        const bool more = (std::int64_t) sounds.size() == query.count;
        return { 200, Json { { "sounds", std::move (list) }, { "next", more ? Json (query.offset + query.count) : Json (nullptr) } } };
    }
    catch (const LibraryError& e)
    {
        return apiError (500, e.what());
    }
}

ApiAnswer editSound (const std::filesystem::path& file, const std::string& code, const std::string& body)
{
    // Parsing with exceptions off turns bad JSON into a value that is not an object, so the check
    // below answers 400.
    const auto request = Json::parse (body, nullptr, false);
    // Each change must be an object with exactly one key, so a body with both starred and note is
    // refused.
    const bool star = request.is_object() && request.size() == 1 && request.contains ("starred") && request["starred"].is_boolean();
    const bool note = request.is_object() && request.size() == 1 && request.contains ("note") && request["note"].is_string();
    if (! star && ! note)
        return apiError (400, "a change is {\"starred\": true or false} or {\"note\": \"text\"}");
    // The limit counts the note's bytes, not its characters.
    if (note && request["note"].get_ref<const std::string&>().size() > maxNoteBytes)
        return apiError (400, "a note holds at most " + std::to_string (maxNoteBytes) + " bytes");
    try
    {
        std::error_code error;
        // A missing library file, or one whose existence can't be checked, answers 404 just as an
        // unknown code does, before the library is opened for writing.
        if (! std::filesystem::exists (file, error))
            return apiError (404, "no sound " + code + " in the sound library");
        SoundLibrary library (file, SoundLibrary::Access::write);
        // setStarred and setNote report false when no sound has the code, which the next line
        // turns into a 404.
        const bool changed = star ? library.setStarred (code, request["starred"].get<bool>())
                                  : library.setNote (code, request["note"].get_ref<const std::string&>());
        if (! changed)
            return apiError (404, "no sound " + code + " in the sound library");
        // Reads the row back so the answer shows what is stored. The script sets its star and note
        // from this answer.
        const auto row = library.find (code);
        return { 200, soundJson (*row) };
    }
    catch (const LibraryError& e)
    {
        return apiError (500, e.what());
    }
}

} // namespace kivo::tool
