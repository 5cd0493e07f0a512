#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace kivo::tool
{

/** Text in lower case, letter by letter (ASCII only): names are compared and printed this way. */
std::string lowerCase (std::string text);

/** Names as a person reads a list of them, in lower case: "deep, dub, hypnotic or raw", or with `lastJoin`
    ", " the list that a further choice follows. */
std::string listOfNames (std::span<const char* const> names, const char* lastJoin = " or ");

/** One column of a table a person scans: the text padded with spaces to `width`, then two more. */
std::string column (std::string text, std::size_t width);

/** A level as a meter shows it: one decimal and the unit, whatever the locale; "silent" for minus
    infinity (digital silence) and "not measured" for anything else that is no number. */
std::string levelText (double value, const char* unit);

/** A loudness a library row holds: `missing` when none was recorded, and "silent" for anything that is
    no number, since any program may have written the row. */
std::string recordedLoudnessText (const std::optional<double>& lufs, const char* missing);

/** The length of the well-formed UTF-8 sequence at `at`, 0 when the byte there starts none. */
std::size_t utf8Length (const std::string& text, std::size_t at);

/** Text as a terminal may show it: a control character (an escape sequence that clears the screen or
    retitles the window) is shown as `\xNN`, as is every byte that is no UTF-8 and every C1 control,
    which some terminals obey too. */
std::string shownText (const std::string& text);

} // namespace kivo::tool
