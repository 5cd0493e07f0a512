/*
 * Parses the history filter options into a HistoryFilter and registers the history command, which
 * reads the sound library and prints its rows either as a fixed-width table or as a JSON array.
 * filterFrom is also used by the gallery command. Names are matched in any letter case against the
 * generator's own name lists, and a bad value becomes a usage error that names the accepted ones.
 * Table cells pass through shownText and the note through noteOnALine, so text in library rows
 * reaches the terminal escaped.
 */
#include "HistoryCommand.h"

#include "kivo/cli/Options.h"
#include "kivo/cli/Text.h"
#include "kivo/files/LibraryLink.h"
#include "kivo/files/SoundJson.h"

#include "generator/Characters.h"
#include "generator/ChoiceNames.h"
#include "generator/SoundGenerator.h"
#include "library/SoundLibrary.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <memory>
#include <ostream>
#include <vector>

namespace kivo::tool
{

namespace
{

// The largest --limit accepted; the error message quotes it too.
constexpr std::int64_t maxLimit = 1000000000;

/** A category, style or character a filter names: the names the tool prints, in any letter case. */
int namedFilter (const std::string& option, const std::string& text, int count, const char* (*nameOf) (int))
{
    // The names are only gathered for the error message; the first index whose lower-cased name
    // equals the lower-cased text is returned.
    std::vector<const char*> names;
    for (int i = 0; i < count; ++i)
    {
        if (lowerCase (text) == lowerCase (nameOf (i)))
            return i;
        names.push_back (nameOf (i));
    }
    throw usageError (option + " takes " + listOfNames (names) + ", not '" + text + "'");
}

} // namespace

HistoryFilter filterFrom (const HistoryOptions& o)
{
    HistoryFilter filter;
    if (! o.category.empty())
        filter.category = namedFilter ("--category", o.category, (int) categoryNames.size(), categoryName);
    if (! o.style.empty())
        filter.style = namedFilter ("--style", o.style, (int) styleNames.size(), styleName);
    if (! o.character.empty())
        filter.character = namedFilter ("--character", o.character, numCharacters, SoundGenerator::characterName);
    if (! o.origin.empty())
    {
        // originFromName is given the lower-cased text, so "Plugin" and "plugin" both match; an
        // empty result means the name is unknown.
        filter.origin = originFromName (lowerCase (o.origin));
        if (! filter.origin)
            throw usageError ("--origin takes plugin or tool, not '" + o.origin + "'");
    }
    filter.starredOnly = o.starred;
    if (! o.since.empty())
    {
        // utcTimeFrom gives no value for text it cannot read, which becomes a usage error.
        const auto since = utcTimeFrom (o.since);
        if (! since)
            throw usageError ("--since takes a UTC day or moment like 2026-12-15 or 2026-12-15T21:30, not '" + o.since + "'");
        filter.since = *since;
    }
    if (! o.limit.empty())
    {
        // from_chars would accept a leading minus, so the digit test rejects "-5" as well as
        // spaces and a plus sign; result.ptr != end rejects trailing characters, and "007" passes
        // as 7.
        std::int64_t limit = 0;
        const auto* end = o.limit.data() + o.limit.size();
        const auto result = std::from_chars (o.limit.data(), end, limit);
        const bool digits = std::all_of (o.limit.begin(), o.limit.end(), [] (unsigned char c) { return std::isdigit (c); });
        if (! digits || result.ec != std::errc() || result.ptr != end || limit < 1 || limit > maxLimit)
            throw usageError ("--limit takes a whole number from 1 to " + std::to_string (maxLimit) + ", not '" + o.limit + "'");
        filter.limit = limit;
    }
    return filter;
}

void addHistoryFilterOptions (CLI::App& command, HistoryOptions& options)
{
    command.add_option ("--category", options.category, "Only this category: " + listOfNames (categoryNames));
    command.add_option ("--style", options.style, "Only this style: " + listOfNames (styleNames));
    command.add_option ("--character", options.character, "Only this character, for example fm or grano");
    command.add_option ("--origin", options.origin, "Only sounds made by the plug-in (plugin) or by kivo (tool)");
    command.add_flag ("--starred", options.starred, "Only starred sounds");
    command.add_option ("--since", options.since, "Only sounds made from this UTC day or moment on, e.g. 2026-12-15");
    command.add_option ("--limit", options.limit, "At most this many sounds");
}

namespace
{

/** The star's column, before the note. */
constexpr std::size_t starColumnWidth = 4;

/** The columns of a history line, with their widths. */
constexpr std::array<std::pair<const char*, std::size_t>, 9> historyColumns { {
    { "code", 9 }, { "made (UTC)", 19 }, { "category", 8 }, { "style", 8 }, { "character", 10 }, { "key", 16 },
    { "tempo", 7 }, { "loudness", 10 }, { "origin", 6 },
} };

/** The longest note a history line shows whole, in characters; a longer one is cut short with "…". */
constexpr std::size_t shownNoteLength = 40;

/** A note on one line of the table: its line breaks and tabs as spaces, cut to `shownNoteLength`
    characters, and whatever else could act on the terminal escaped. */
std::string noteOnALine (const std::string& note)
{
    std::string line;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < note.size(); ++characters)
    {
        // A byte that starts no UTF-8 sequence counts as one character of one byte, so the scan
        // always moves on; shownText escapes that byte later.
        const auto length = std::max<std::size_t> (utf8Length (note, i), 1);
        // At the 40th character, with text left after it, the 39 characters already taken and "…"
        // make 40; a note of exactly 40 characters reaches its end and is shown whole.
        if (characters == shownNoteLength - 1 && i + length < note.size())
            return shownText (line) + "\u2026";
        const char c = note[i];
        // Only single-byte line breaks and tabs become spaces; other control bytes stay, and
        // shownText escapes them.
        line += (length == 1 && (c == '\n' || c == '\r' || c == '\t')) ? std::string (" ") : note.substr (i, length);
        i += length;
    }
    // Escaping comes after the cut, so the four characters of each \xNN do not count toward the
    // 40.
    return shownText (line);
}

std::string lineOf (const SoundRecord& s)
{
    // "2026-12-15T21:05:09.007Z" is shown to the second, with a space for the T.
    std::string time = s.time.substr (0, 19);
    // A time of ten characters or fewer, such as a bare day, is shown as it is, without the space.
    if (time.size() > 10)
        time[10] = ' ';
    // The values follow the order of historyColumns; a row with no recorded loudness shows "-".
    const std::string values[] = {
        s.code, time, categoryName (s.category), styleName (s.style), SoundGenerator::characterName (s.character),
        keyOf (s), floatText (s.tempo) + " bpm", recordedLoudnessText (s.loudnessLufs, "-"),
        originName (s.origin),
    };
    std::string line;
    for (std::size_t i = 0; i < historyColumns.size(); ++i)
        line += column (shownText (values[i]), historyColumns[i].second);
    // The star column and the note come last; the note is not padded, so it may run to any length
    // up to 40 characters.
    return line + column (s.starred ? "*" : "", starColumnWidth) + noteOnALine (s.note);
}

void printHistory (Console& console, const std::vector<SoundRecord>& sounds, bool json)
{
    auto& out = console.out;
    if (json)
    {
        out << "[";
        for (std::size_t i = 0; i < sounds.size(); ++i)
            out << (i == 0 ? "\n  " : ",\n  ") << historyLine (soundJson (sounds[i]));
        out << (sounds.empty() ? "]\n" : "\n]\n");
        return;
    }
    std::string header;
    for (const auto& [name, width] : historyColumns)
        header += column (name, width);
    out << header << column ("star", starColumnWidth) << "note\n";
    for (const auto& sound : sounds)
    {
        auto line = lineOf (sound);
        // Each line ends in column padding when the note is empty, and that trailing run of spaces
        // is cut off.
        line.erase (line.find_last_not_of (' ') + 1);
        out << line << "\n";
    }
}

} // namespace

void addHistoryCommand (CLI::App& app, Console& console)
{
    auto* history = app.add_subcommand ("history", "List the sounds in your library, newest first");
    auto options = std::make_shared<HistoryOptions>();
    addHistoryFilterOptions (*history, *options);
    history->add_flag ("--json", options->json, "One JSON array of objects instead of lines");
    history->footer ("\nEvery sound the plug-in and kivo made, from " + SoundLibrary::defaultFile().string()
                     + ".\nExamples:\n  kivo history --limit 20\n  kivo history --category bass --starred --json\n");
    history->callback ([&console, options]
    {
        // The filter is parsed outside the try, so a usage error passes through as it is, and only
        // library errors become I/O errors.
        const auto filter = filterFrom (*options);
        try
        {
            // The library is opened for reading only.
            const SoundLibrary library (SoundLibrary::defaultFile(), SoundLibrary::Access::read);
            printHistory (console, library.history (filter), options->json);
        }
        catch (const LibraryError& e)
        {
            throw ioError (e.what());
        }
    });
}

} // namespace kivo::tool
