/*
 * Hands out files from the sound folders under `root`, refusing any code or file name a sound
 * folder cannot have. A missing folder is rebuilt from the sound library's row, under a mutex,
 * when the caller allows it and a user key is set. Only after that is the requested path resolved
 * through its links, and it must still lie inside its own sound folder.
 */
#include "SoundFolders.h"

#include "kivo/cli/Commands.h"
#include "kivo/files/Output.h"
#include "kivo/gallery/GallerySound.h"
#include "kivo/render/SoundFolder.h"

#include "generator/SoundCode.h"
#include "library/SoundLibrary.h"
#include "patterns/DrumVoices.h"

#include <cstdlib>
#include <climits>

namespace kivo::tool
{

namespace fs = std::filesystem;

namespace
{

/** The path with every link followed, or nothing when part of it is missing. */
std::optional<fs::path> realPath (const fs::path& path)
{
    // `realpath` writes at most PATH_MAX bytes into the buffer; it fails when any part of the path
    // is missing or unreadable.
    char resolved[PATH_MAX];
    if (::realpath (path.c_str(), resolved) == nullptr)
        return std::nullopt;
    return fs::path (resolved);
}

bool inside (const fs::path& path, const fs::path& folder)
{
    // The path is empty when the two paths share no root; it starts with ".." when `path` lies
    // above or beside `folder`. For example, /r/ab/x against /r/ab gives "x", which is inside,
    // while /r/zz gives "../../zz", which is outside.
    const auto relative = path.lexically_relative (folder);
    return ! relative.empty() && *relative.begin() != ".." && relative.is_relative();
}

} // namespace

bool isSoundFileName (const std::string& name)
{
    for (const char* file : { "patch.txt", "melody.mid", "drums.mid", "preview.wav" })
        if (name == file)
            return true;
    // Kit files are named per drum voice, as "kit/" + voice name + ".wav".
    for (int voice = 0; voice < numDrumVoices; ++voice)
        if (name == std::string ("kit/") + drumName (voice) + ".wav")
            return true;
    return false;
}

SoundFolders::SoundFolders (fs::path folder, std::optional<UserKey> userKey) : root (std::move (folder)), key (std::move (userKey)) {}

bool SoundFolders::onDisk (const std::string& code) const
{
    return isSoundCode (code) && looksLikeSoundFolder (root / code);
}

void SoundFolders::rebuild (const std::string& code)
{
    if (! key)
        throw FileRefusal (404, "the folder of " + code + " is gone, and without your key it cannot be made again");
    std::optional<SoundRecord> row;
    try
    {
        // Read-only access: a rebuild only reads the row, and library errors surface as a 500.
        const SoundLibrary library (SoundLibrary::defaultFile(), SoundLibrary::Access::read);
        row = library.find (code);
    }
    catch (const LibraryError& e)
    {
        throw FileRefusal (500, e.what());
    }
    if (! row)
        throw FileRefusal (404, "no sound " + code + " in the sound library");
    // A row made under a different key would not render the same sound, so it is refused.
    if (row->keyCheck != keyCheckOf (*key))
        throw FileRefusal (404, "sound " + code + " was made with another key; its folder cannot be made again here");
    // The same folder `kivo recall` writes: the row's sound, rendered, written complete or not at all.
    OutputFolder output (root);
    output.commitFolder (code, soundFiles (makeMaterial (soundOf (*row, *key))));
}

fs::path SoundFolders::file (const std::string& code, const std::string& name, bool makeIfGone)
{
    if (! isSoundCode (code))
        throw FileRefusal (400, "'" + code + "' is no sound code");
    if (! isSoundFileName (name))
        throw FileRefusal (400, "a sound folder holds no file '" + name + "'");
    {
        // One rebuild of a folder at a time: a page asks for the preview and nine voices at once.
        const std::lock_guard lock (rebuilding);
        // Checked under the lock, so a request that waited sees the folder the first one made and
        // does not rebuild it again.
        if (! looksLikeSoundFolder (root / code))
        {
            if (! makeIfGone)
                throw FileRefusal (404, "the folder of " + code + " is not on disk; it is made again when it plays");
            try
            {
                rebuild (code);
            }
            catch (const Failure& e)
            {
                throw FileRefusal (500, e.what());
            }
        }
    }
    // Both paths are resolved after any rebuild; a missing file gives a 404.
    const auto base = realPath (root);
    const auto path = realPath (root / code / name);
    if (! base || ! path)
        throw FileRefusal (404, "the sound folder of " + code + " holds no " + name);
    // Comparing against the resolved base joined with `code` refuses links that lead elsewhere,
    // even into another sound's folder.
    if (! inside (*path, *base / code))
        throw FileRefusal (403, "'" + code + "/" + name + "' leads outside the sound folders");
    return *path;
}

} // namespace kivo::tool
