#pragma once

#include "Commands.h"

#include "seed/UserKey.h"
#include "sound/Sound.h"

#include <optional>
#include <string>

namespace kivo::tool
{

/** Records a sound the tool made in the user's sound library. The sound is made whatever happens: a
    library that cannot take it costs one warning line on the error stream, never the exit status. */
void recordInLibrary (Console& console, const Sound& sound, const UserKey& key);

/** The sound `code` exactly as the library recorded it, with its groove rebuilt from `key`; nothing when
    the library does not have it, after one line on the error stream saying that it is searched for
    again with the command `search`. A usage error when the sound was made with another key. */
std::optional<Sound> recordedSound (Console& console, const std::string& code, const UserKey& key,
                                    const std::string& search);

} // namespace kivo::tool
