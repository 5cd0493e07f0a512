#pragma once

#include "kivo/cli/Commands.h"

#include "library/SoundRecord.h"
#include "library/SoundRecorder.h"
#include "seed/UserKey.h"
#include "sound/Sound.h"

#include <string>

namespace kivo::tool
{

/** A recorded sound's key as the tool prints it, "A dorian". */
std::string keyOf (const SoundRecord& sound);

/** Records a sound the tool made in the user's sound library, before its folder is published; a locked
    library is never waited for here (see `SoundRecorder`). The sound is made whatever happens: a library
    that cannot take it costs one warning line on the error stream, never the exit status. */
void recordInLibrary (Console& console, SoundRecorder& recorder, const Sound& sound, const UserKey& key);

/** At the end of a run: writes the sounds that waited for the library's lock, with one wait for all;
    one warning line when some must wait for a later run. */
void finishRecording (Console& console, SoundRecorder& recorder);

/** The sound `code` exactly as the library recorded it, with its groove rebuilt from `key`. An I/O error
    when the library cannot be read or has no row of the code, naming the command `search` as the form
    of the flags that rebuild it; a usage error when the sound was made with another key. */
Sound recordedSound (const std::string& code, const UserKey& key, const std::string& search);

} // namespace kivo::tool
