#pragma once

#include "kivo/cli/Commands.h"

#include "generator/Identity.h"
#include "seed/UserKey.h"
#include "sound/SoundRecipe.h"

#include <string>

namespace kivo::tool
{

/** The identity file as the plug-in keeps it: loaded, with a key made on first use, and its sound counter
    past every code the library holds for the key, so that an identity file restored from an old copy
    never hands out a code again. A file that cannot serve is left as it is and the run refused; one that
    had to be moved aside before a new key was made is named on stderr. */
Identity loadIdentityWithKey (Console& console);

/** Takes the next sound code (and melody counter) as the plug-in does; a counter that was not saved would
    hand out this code again next time, so that is an error here. */
TakenCode takeSavedCode (Identity& identity, const SoundGenerator& generator, bool melody);

/** The key in the user's identity file, never made here: an I/O error when the file cannot be read, a usage
    error ending in `withoutKey` (what the user can do) when it holds no key yet. */
UserKey storedKey (const std::string& withoutKey);

} // namespace kivo::tool
