/*
 * Implements the library commands of kivo: history lists the sound library through a filter, star,
 * unstar and note edit one record, and helpers record new sounds and recall recorded ones. Typed
 * option text is checked and turned into a HistoryFilter before the library is opened, so a bad
 * value is reported as a usage error ahead of any I/O. Records print either as padded columns,
 * with control bytes escaped by shownText, or as a JSON array built by jsonOf and quoted. A
 * LibraryError from the library is rethrown as an I/O error, which keeps usage and I/O failures
 * apart in the exit status.
 */
#include "LibraryCommands.h"

#include "Options.h"

#include "generator/Characters.h"
#include "generator/SoundGenerator.h"
#include "library/SoundLibrary.h"
#include "patterns/Melody.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>

namespace kivo::tool
{

namespace
{

namespace fs = std::filesystem;

// Upper bound of --limit, so a count like 99999999999 is refused as a usage error rather than
// accepted.
constexpr std::int64_t maxLimit = 1000000000;
// Counted in bytes of the note text, not letters: 5000 two-byte UTF-8 letters already reach the
// limit.
constexpr std::size_t maxNoteBytes = 10000;
// These counts are the index range 0..count-1 passed to categoryName and styleName when a filter
// name is matched.
constexpr int numCategories = 4;
constexpr int numStyles = 4;

// Lowers ASCII letters only, going through unsigned char because std::tolower on a negative char
// is undefined; bytes of multi-byte UTF-8 letters pass through as they are in the default C
// locale.
std::string lowerCase (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

/** A category, style or character a filter names: the names the tool prints, in any letter case. */
int namedFilter (const std::string& option, const std::string& text, int count, const char* (*nameOf) (int))
{
    // Collects the accepted names for the error message: with four names a, b, c and d it reads
    // "a, b, c or d".
    std::string names;
    for (int i = 0; i < count; ++i)
    {
        // Both sides are lowered, so "BASS", "Bass" and "bass" all select the same index.
        if (lowerCase (text) == lowerCase (nameOf (i)))
            return i;
        names += (i == 0 ? "" : i == count - 1 ? " or " : ", ") + lowerCase (nameOf (i));
    }
    // Reached only when no index matched; the message lists every accepted name and the typed
    // text.
    throw usageError (option + " takes " + names + ", not '" + text + "'");
}

} // namespace

// An empty option leaves its part of the filter unset. The options are checked in a fixed order,
// so the first bad one in that order is the one reported.
HistoryFilter filterFrom (const HistoryOptions& o)
{
    HistoryFilter filter;
    if (! o.category.empty())
        filter.category = namedFilter ("--category", o.category, numCategories, categoryName);
    if (! o.style.empty())
        filter.style = namedFilter ("--style", o.style, numStyles, styleName);
    if (! o.character.empty())
        filter.character = namedFilter ("--character", o.character, numCharacters, SoundGenerator::characterName);
    if (! o.origin.empty())
    {
        // Lowered first so that "Plugin" or "TOOL" are accepted; an empty result from
        // originFromName means the name is unknown.
        filter.origin = originFromName (lowerCase (o.origin));
        if (! filter.origin)
            throw usageError ("--origin takes plugin or tool, not '" + o.origin + "'");
    }
    filter.starredOnly = o.starred;
    if (! o.since.empty())
    {
        // An empty result means the text is neither a UTC day nor a UTC moment in the form the
        // message shows.
        const auto since = utcTimeFrom (o.since);
        if (! since)
            throw usageError ("--since takes a UTC day or moment like 2026-12-15 or 2026-12-15T21:30, not '" + o.since + "'");
        filter.since = *since;
    }
    if (! o.limit.empty())
    {
        std::int64_t limit = 0;
        const auto* end = o.limit.data() + o.limit.size();
        // std::from_chars accepts a leading minus sign, so the digit check is also needed: "-5"
        // and "+5" fail it. A trailing "20x" fails the end-pointer check, overflow fails the error
        // code, and "0" fails the range check.
        const auto result = std::from_chars (o.limit.data(), end, limit);
        const bool digits = std::all_of (o.limit.begin(), o.limit.end(), [] (unsigned char c) { return std::isdigit (c); });
        if (! digits || result.ec != std::errc() || result.ptr != end || limit < 1 || limit > maxLimit)
            throw usageError ("--limit takes a whole number from 1 to " + std::to_string (maxLimit) + ", not '" + o.limit + "'");
        filter.limit = limit;
    }
    return filter;
}

namespace
{

/** The shortest text that reads back as the same number; JSON has no infinities. */
std::string number (double value)
{
    // JSON has no literal for infinity or NaN, so they become null.
    if (! std::isfinite (value))
        return "null";
    // 32 characters is ample for the shortest round-trip form of any double.
    char text[32];
    const auto result = std::to_chars (text, text + sizeof (text), value);
    return std::string (text, result.ptr);
}

// A float overload so the shortest form is that of the float itself: 0.1f prints as 0.1 rather
// than the longer digits of its double widening.
std::string number (float value)
{
    if (! std::isfinite (value))
        return "null";
    char text[32];
    const auto result = std::to_chars (text, text + sizeof (text), value);
    return std::string (text, result.ptr);
}

/** The length of the well-formed UTF-8 sequence at `at`, 0 when the byte there starts none. */
std::size_t utf8Length (const std::string& text, std::size_t at)
{
    // Reading past the end yields 0, which no continuation range contains, so a sequence cut off
    // by the end of the text has length 0.
    const auto byte = [&] (std::size_t i) { return i < text.size() ? (unsigned char) text[i] : 0u; };
    const unsigned first = byte (at);
    const auto follows = [&] (std::size_t i, unsigned low, unsigned high) { return byte (i) >= low && byte (i) <= high; };
    // Every ASCII byte, control characters included, has length 1; callers decide what to escape.
    if (first < 0x80)
        return 1;
    // 0xc0 and 0xc1 could only start overlong two-byte forms, so they start nothing.
    if (first >= 0xc2 && first <= 0xdf)
        return follows (at + 1, 0x80, 0xbf) ? 2 : 0;
    // For example "€" is e2 82 ac and has length 3; after e0 the second byte must be at least a0.
    if (first >= 0xe0 && first <= 0xef)
    {
        // No overlong forms, no UTF-16 surrogates.
        const unsigned low = first == 0xe0 ? 0xa0 : 0x80, high = first == 0xed ? 0x9f : 0xbf;
        return follows (at + 1, low, high) && follows (at + 2, 0x80, 0xbf) ? 3 : 0;
    }
    // f4 limits the second byte to 8f, keeping code points at or below U+10FFFF; f5 and above
    // start nothing.
    if (first >= 0xf0 && first <= 0xf4)
    {
        const unsigned low = first == 0xf0 ? 0x90 : 0x80, high = first == 0xf4 ? 0x8f : 0xbf;
        return follows (at + 1, low, high) && follows (at + 2, 0x80, 0xbf) && follows (at + 3, 0x80, 0xbf) ? 4 : 0;
    }
    // Lone continuation bytes 80 to bf, and c0, c1 and f5 to ff, land here.
    return 0;
}

/** A JSON string: quotes, backslashes and control characters escaped, bytes that are no UTF-8 replaced. */
std::string quoted (const std::string& text)
{
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();)
    {
        const char c = text[i];
        const auto length = utf8Length (text, i);
        if (length == 0)
        {
            json += "\\ufffd";
            ++i;
            continue;
        }
        // Valid multi-byte sequences are copied raw, since JSON text may hold UTF-8 directly.
        if (length > 1)
            json.append (text, i, length);
        else if (c == '"' || c == '\\')
            (json += '\\') += c;
        else if (c == '\n')
            json += "\\n";
        else if (c == '\t')
            json += "\\t";
        else if (c == '\r')
            json += "\\r";
        else if ((unsigned char) c < 0x20 || c == 0x7f)
        {
            char escape[8];
            std::snprintf (escape, sizeof (escape), "\\u%04x", (unsigned) (unsigned char) c);
            json += escape;
        }
        else
            json += c;
        i += length;
    }
    return json + "\"";
}

// An unmeasured value and a non-finite one both print as null.
std::string optionalNumber (const std::optional<double>& value) { return value ? number (*value) : "null"; }

} // namespace

// A Melody is built only to reuse its keyName formatting of the record's root and scale.
std::string keyOf (const SoundRecord& sound)
{
    Melody melody;
    melody.root = sound.root;
    melody.scaleName = sound.scale;
    return melody.keyName();
}

namespace
{

// Fields come out in a fixed order; category and style are lowered so they read like the values
// --category and --style accept.
std::string jsonOf (const SoundRecord& s)
{
    std::string json = "{";
    const auto field = [&json] (const char* name, const std::string& value)
    {
        // Until the first field is added json holds only "{", so every field but the first gets a
        // leading separator.
        if (json.size() > 1)
            json += ", ";
        json += quoted (name) + ": " + value;
    };
    field ("code", quoted (s.code));
    field ("parent", s.parent.empty() ? "null" : quoted (s.parent));
    field ("origin", quoted (originName (s.origin)));
    field ("kind", quoted (kindName (s.kind)));
    field ("category", quoted (lowerCase (categoryName (s.category))));
    field ("style", quoted (lowerCase (styleName (s.style))));
    field ("character", quoted (SoundGenerator::characterName (s.character)));
    field ("key", quoted (keyOf (s)));
    field ("tempo", number (s.tempo));
    field ("loudness_lufs", optionalNumber (s.loudnessLufs));
    field ("true_peak_dbtp", optionalNumber (s.truePeakDbtp));
    field ("sound_counter", std::to_string (s.soundCounter));
    field ("melody_counter", std::to_string (s.melodyCounter));
    field ("time", quoted (s.time));
    field ("starred", s.starred ? "true" : "false");
    field ("note", quoted (s.note));
    return json + "}";
}

// Never truncates: a value longer than its width pushes the later columns right, and two spaces
// always follow.
std::string padded (std::string text, std::size_t width)
{
    if (text.size() < width)
        text.append (width - text.size(), ' ');
    return text + "  ";
}

/** The columns of a history line, with their widths. */
constexpr std::array<std::pair<const char*, std::size_t>, 9> historyColumns { {
    { "code", 9 }, { "made (UTC)", 19 }, { "category", 8 }, { "style", 8 }, { "character", 10 }, { "key", 16 },
    { "tempo", 7 }, { "loudness", 10 }, { "origin", 6 },
} };

/** One decimal, as the summary of a new sound shows it; "-" when it was not measured. */
std::string loudnessText (const std::optional<double>& lufs)
{
    // "-" means not measured; a non-finite level shows as "silent".
    if (! lufs)
        return "-";
    if (! std::isfinite (*lufs))
        return "silent";
    // Rounded first, and plus zero, so that a level just under zero shows as 0.0 rather than -0.0.
    char text[32];
    // For -14.26, round(-142.6) is -143, giving "-14.3 LUFS"; for -0.04 rounding gives -0.0, and
    // adding 0.0 turns it into 0.0.
    const auto written = std::to_chars (text, text + sizeof (text), std::round (*lufs * 10.0) / 10.0 + 0.0,
                                        std::chars_format::fixed, 1);
    return std::string (text, written.ptr) + " LUFS";
}

/** A library field as a terminal may show it: the library is a file any program can write, and a control
    character in it (an escape sequence that clears the screen or retitles the window) is shown as
    `\xNN`, as is every byte that is no UTF-8 and every C1 control, which some terminals obey too. */
std::string shownText (const std::string& text)
{
    // Each byte of a rejected sequence is escaped separately: ESC becomes \x1b, and U+0085 (c2 85)
    // becomes \xc2\x85.
    std::string shown;
    const auto escaped = [&shown] (unsigned char c)
    {
        char escape[8];
        std::snprintf (escape, sizeof (escape), "\\x%02x", (unsigned) c);
        shown += escape;
    };
    for (std::size_t i = 0; i < text.size();)
    {
        const auto c = (unsigned char) text[i];
        const auto length = utf8Length (text, i);
        // The C1 controls U+0080 to U+009F are exactly the two-byte sequences c2 80 to c2 9f.
        const bool c1Control = length == 2 && c == 0xc2 && (unsigned char) text[i + 1] < 0xa0;
        if (length == 0 || c1Control || (length == 1 && (c < 0x20 || c == 0x7f)))
        {
            // A byte that starts no sequence still advances by one, so the loop always makes
            // progress.
            for (std::size_t j = 0; j < std::max<std::size_t> (length, 1); ++j)
                escaped ((unsigned char) text[i + j]);
            i += std::max<std::size_t> (length, 1);
            continue;
        }
        shown.append (text, i, length);
        i += length;
    }
    return shown;
}

// Values are listed in historyColumns order, since the same index picks the value and its width.
// The star goes after the last column, under the header's "star".
std::string lineOf (const SoundRecord& s)
{
    // "2026-12-15T21:05:09.007Z" is shown to the second, with a space for the T.
    std::string time = s.time.substr (0, 19);
    // Index 10 is the T between day and time; a stamp of ten characters or fewer is left as it is.
    if (time.size() > 10)
        time[10] = ' ';
    const std::string values[] = {
        s.code, time, categoryName (s.category), styleName (s.style), SoundGenerator::characterName (s.character),
        keyOf (s), floatText (s.tempo) + " bpm", loudnessText (s.loudnessLufs),
        originName (s.origin),
    };
    std::string line;
    for (std::size_t i = 0; i < historyColumns.size(); ++i)
        line += padded (shownText (values[i]), historyColumns[i].second);
    return line + (s.starred ? "*" : "") ;
}

// JSON mode prints one object per indented line, and "[]" when there are no sounds; text mode
// always prints the header, even with no rows.
void printHistory (Console& console, const std::vector<SoundRecord>& sounds, bool json)
{
    auto& out = console.out;
    if (json)
    {
        out << "[";
        for (std::size_t i = 0; i < sounds.size(); ++i)
            out << (i == 0 ? "\n  " : ",\n  ") << jsonOf (sounds[i]);
        out << (sounds.empty() ? "]\n" : "\n]\n");
        return;
    }
    std::string header;
    for (const auto& [name, width] : historyColumns)
        header += padded (name, width);
    out << header << "star\n";
    for (const auto& sound : sounds)
    {
        auto line = lineOf (sound);
        // padded leaves trailing spaces after the last column, and they are trimmed from each
        // line.
        line.erase (line.find_last_not_of (' ') + 1);
        out << line << "\n";
    }
}

/** The library for a star or a note: one that does not exist holds no sound to change, and is not made. */
SoundLibrary editableLibrary (const std::string& code)
{
    // An error from fs::exists counts as no file. The existence check comes before the
    // write-access open, so a missing library is reported as a usage error and not opened.
    const auto file = SoundLibrary::defaultFile();
    std::error_code error;
    if (! fs::exists (file, error))
        throw usageError ("no sound " + code + " in the sound library '" + file.string() + "' (it has no sounds yet)");
    return SoundLibrary (file, SoundLibrary::Access::write);
}

// The code lives in a shared_ptr because CLI11 writes the option into it and the callback reads it
// after this function has returned; name must outlive the callback.
void addStarCommand (CLI::App& app, Console& console, const char* name, bool starred)
{
    auto* command = app.add_subcommand (name, starred ? "Star a sound in the library" : "Take the star off a sound");
    auto code = std::make_shared<std::string>();
    command->add_option ("CODE", *code, "The sound code, for example AB23CDE45")->required();
    command->footer (std::string ("\nExample:\n  kivo ") + name + " AB23CDE45\n");
    command->callback ([&console, code, starred, name]
    {
        // From here on the result of soundCode is used, not the typed text.
        const auto sound = soundCode (*code);
        auto library = editableLibrary (sound);
        try
        {
            // False means the library holds no record with this code.
            if (! library.setStarred (sound, starred))
                throw usageError ("no sound " + sound + " in the sound library '" + library.file().string() + "'");
        }
        catch (const LibraryError& e)
        {
            throw ioError (e.what());
        }
        // The command name plus "red" gives "starred AB23CDE45" or "unstarred AB23CDE45".
        console.out << name << "red " << sound << "\n";
    });
}

} // namespace

// Only the raw text is stored here; it is checked when filterFrom runs inside a command's
// callback.
void addHistoryFilterOptions (CLI::App& command, HistoryOptions& options)
{
    command.add_option ("--category", options.category, "Only this category: stab, bass, sequence or atmos");
    command.add_option ("--style", options.style, "Only this style: deep, dub, hypnotic or raw");
    command.add_option ("--character", options.character, "Only this character, for example fm or grano");
    command.add_option ("--origin", options.origin, "Only sounds made by the plug-in (plugin) or by kivo (tool)");
    command.add_flag ("--starred", options.starred, "Only starred sounds");
    command.add_option ("--since", options.since, "Only sounds made from this UTC day or moment on, e.g. 2026-12-15");
    command.add_option ("--limit", options.limit, "At most this many sounds");
}

void recordInLibrary (Console& console, SoundRecorder& recorder, const Sound& sound, const UserKey& key)
{
    // A failed record costs only a warning line; the exit status is left as it is.
    const auto status = recorder.record (recordOf (sound, SoundOrigin::tool, key));
    if (! status.ok())
        console.err << "kivo: warning: sound " << recordedCode (sound) << " was made but not recorded: " << status.message << "\n";
}

void finishRecording (Console& console, SoundRecorder& recorder)
{
    // Warns only when finishing failed and sounds are still waiting; a failure with nothing
    // waiting prints nothing.
    if (const auto status = recorder.finish(); ! status.ok() && recorder.waiting() > 0)
        console.err << "kivo: warning: " << recorder.waiting() << (recorder.waiting() == 1 ? " sound waits" : " sounds wait")
                    << " in '" << pendingFile (recorder.file()).string() << "' and will be recorded by the next run: "
                    << status.message << "\n";
}

Sound recordedSound (const std::string& code, const UserKey& key, const std::string& search)
{
    // Without its row the sound's category, style and melody counter are unknown: a search with other
    // values gives another sound under the same code, which must never pass for the one asked for.
    const auto refusal = [&] (const std::string& why)
    {
        // The message ends with the search command, so the user is given a way to rebuild the
        // sound.
        return ioError (why + ", so what it was made with is not known: rebuild it with the flags its summary showed, "
                        + search);
    };
    std::optional<SoundRecord> record;
    try
    {
        const SoundLibrary library (SoundLibrary::defaultFile(), SoundLibrary::Access::read);
        record = library.find (code);
    }
    catch (const LibraryError& e)
    {
        // A library that cannot be read is refused in the same way as a code it does not hold.
        throw refusal (e.what());
    }
    if (! record)
        throw refusal (code + " is not in the sound library");
    // The key mismatch is a usage error, not an I/O error: the library has the sound, but the key
    // given is another one.
    if (record->keyCheck != keyCheckOf (key))
        throw usageError ("sound " + code + " was made with another key than this one: recall it with the key that made it (--key)");
    return soundOf (*record, key);
}

void addLibraryCommands (CLI::App& app, Console& console)
{
    auto* history = app.add_subcommand ("history", "List the sounds in your library, newest first");
    auto options = std::make_shared<HistoryOptions>();
    addHistoryFilterOptions (*history, *options);
    history->add_flag ("--json", options->json, "One JSON array of objects instead of lines");
    history->footer ("\nEvery sound the plug-in and kivo made, from " + SoundLibrary::defaultFile().string()
                     + ".\nExamples:\n  kivo history --limit 20\n  kivo history --category bass --starred --json\n");
    // filterFrom runs before the library is opened, so a bad filter value fails without touching
    // the library.
    history->callback ([&console, options]
    {
        const auto filter = filterFrom (*options);
        try
        {
            const SoundLibrary library (SoundLibrary::defaultFile(), SoundLibrary::Access::read);
            printHistory (console, library.history (filter), options->json);
        }
        catch (const LibraryError& e)
        {
            throw ioError (e.what());
        }
    });

    addStarCommand (app, console, "star", true);
    addStarCommand (app, console, "unstar", false);

    auto* note = app.add_subcommand ("note", "Write a note to a sound in the library (an empty text clears it)");
    auto code = std::make_shared<std::string>();
    auto text = std::make_shared<std::string>();
    note->add_option ("CODE", *code, "The sound code, for example AB23CDE45")->required();
    note->add_option ("TEXT", *text, "The note")->required();
    note->footer ("\nExample:\n  kivo note AB23CDE45 \"for the dub track\"\n");
    note->callback ([&console, code, text]
    {
        const auto sound = soundCode (*code);
        // The size check comes before the library is opened, so an oversized note never reaches
        // it.
        if (text->size() > maxNoteBytes)
            throw usageError ("a note holds at most " + std::to_string (maxNoteBytes) + " bytes");
        auto library = editableLibrary (sound);
        try
        {
            if (! library.setNote (sound, *text))
                throw usageError ("no sound " + sound + " in the sound library '" + library.file().string() + "'");
        }
        catch (const LibraryError& e)
        {
            throw ioError (e.what());
        }
        // An empty text clears the note, and the message says which of the two happened.
        console.out << (text->empty() ? "note of " + sound + " cleared" : "note of " + sound + " saved") << "\n";
    });
}

} // namespace kivo::tool
