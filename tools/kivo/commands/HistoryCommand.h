#pragma once

#include "library/SoundLibrary.h"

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

} // namespace kivo::tool
