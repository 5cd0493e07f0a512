#pragma once

#include "Commands.h"

#include "library/SoundLibrary.h"
#include "seed/UserKey.h"
#include "sound/Sound.h"

#include <optional>
#include <string>

namespace CLI
{
class App;
}

namespace kivo::tool
{

/** The filters of `kivo history`, as typed; `json` is the history's own. */
struct HistoryOptions
{
    std::string category, style, character, origin, since, limit;
    bool starred = false;
    bool json = false;
};

/** Adds the filter options (all but --json) to a command that lists library sounds. */
void addHistoryFilterOptions (CLI::App& command, HistoryOptions& options);
/** The filter the options ask for; a usage error names a value it does not take. */
HistoryFilter filterFrom (const HistoryOptions& options);

/** A recorded sound's key as the tool prints it, "A dorian". */
std::string keyOf (const SoundRecord& sound);

/** Records a sound the tool made in the user's sound library. The sound is made whatever happens: a
    library that cannot take it costs one warning line on the error stream, never the exit status. */
void recordInLibrary (Console& console, const Sound& sound, const UserKey& key);

/** The sound `code` exactly as the library recorded it, with its groove rebuilt from `key`; nothing when
    the library does not have it, after one line on the error stream saying that it is searched for
    again with the command `search`. A usage error when the sound was made with another key. */
std::optional<Sound> recordedSound (Console& console, const std::string& code, const UserKey& key,
                                    const std::string& search);

} // namespace kivo::tool
