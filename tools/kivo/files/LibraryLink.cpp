/*
 * Links the tool's commands to the user's sound library: formatting a record's key, recording made
 * sounds with failures turned into warnings, flushing records held back at the end of a run, and
 * recalling a recorded sound by code. The recorder may hold records back, so finishRecording comes
 * after every recordInLibrary call. recordedSound only reads the library and refuses rather than
 * guess.
 */
#include "LibraryLink.h"

#include "library/SoundLibrary.h"
#include "patterns/Melody.h"

#include <optional>
#include <ostream>

namespace kivo::tool
{

std::string keyOf (const SoundRecord& sound)
{
    // A Melody is built only to reuse its key formatting from the record's root and scale.
    Melody melody;
    melody.root = sound.root;
    melody.scaleName = sound.scale;
    return melody.keyName();
}

void recordInLibrary (Console& console, SoundRecorder& recorder, const Sound& sound, const UserKey& key)
{
    const auto status = recorder.record (recordOf (sound, SoundOrigin::tool, key));
    if (! status.ok())
        console.err << "kivo: warning: sound " << recordedCode (sound) << " was made but not recorded: " << status.message << "\n";
}

void finishRecording (Console& console, SoundRecorder& recorder)
{
    // A failed finish with nothing left waiting prints nothing.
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
        throw refusal (e.what());
    }
    if (! record)
        throw refusal (code + " is not in the sound library");
    // A different key check means the groove rebuilt from this key would not be the recorded
    // sound.
    if (record->keyCheck != keyCheckOf (key))
        throw usageError ("sound " + code + " was made with another key than this one: recall it with the key that made it (--key)");
    return soundOf (*record, key);
}

} // namespace kivo::tool
