#pragma once

#include "seed/UserKey.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace kivo::tool
{

/** A refused request for a file: its HTTP status and one line saying why. */
struct FileRefusal : std::runtime_error
{
    FileRefusal (int httpStatus, const std::string& message) : std::runtime_error (message), status (httpStatus) {}
    int status;
};

/** The files the browser may hand out: those of a sound folder (`root`/CODE) of a sound the library
    holds, by the names a sound folder's files have, and nothing else whatever the request names. A
    folder that is gone is made again, exactly, from the sound's row before its file is handed out. */
class SoundFolders
{
public:
    /** `key` rebuilds grooves; without it, a missing folder cannot be rebuilt. */
    SoundFolders (std::filesystem::path root, std::optional<UserKey> key);

    /** The file's path, inside the folder of `code`. `name` is a sound folder's file name (patch.txt,
        melody.mid, drums.mid, preview.wav or kit/VOICE.wav). A folder that is gone is made again unless
        `makeIfGone` is false (a look at a card must not write 7 MB for every sound scrolled past; a
        play may). Throws `FileRefusal`: 400 for a name or code no sound folder has, 404 for a sound
        the library does not hold or a folder not made again, 403 for a file that leads outside the
        folder (a link). */
    std::filesystem::path file (const std::string& code, const std::string& name, bool makeIfGone = true);

    /** Whether the folder of `code` is there (made, or made again). */
    bool onDisk (const std::string& code) const;

    const std::filesystem::path& folder() const { return root; }

private:
    void rebuild (const std::string& code);

    std::filesystem::path root;
    std::optional<UserKey> key;
    std::mutex rebuilding;
};

/** Whether `name` is the name of a file in a sound folder. */
bool isSoundFileName (const std::string& name);

} // namespace kivo::tool
