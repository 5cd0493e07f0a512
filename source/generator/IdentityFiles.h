#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <sys/types.h>

/** What reading, saving and locking the identity file share; only for the Identity*.cpp files. */
namespace kivo::identityFiles
{

constexpr mode_t fileMode = 0600;
constexpr std::int64_t largestCounter = std::numeric_limits<std::int64_t>::max();

/** The folder `path` is in: "." for a bare name, "/" for a file at the root. */
std::string folderOf (const std::string& path);

/** Renames `path` to `<path>.damaged-<UTC time>` (with a number added when that exists), never over
    another file. 0 and the new name, or the error. */
int moveAside (const std::string& path, std::string& moved);

/** A program killed while saving leaves its temporary file, which holds the key. Only called under the
    identity lock, while no save of another program can be under way. */
void clearLeftovers (const std::string& folder);

/** True for text with nothing in it but blanks, after a byte-order mark if there is one: a file
    holding it has nothing to keep. */
bool holdsNothing (std::string_view text);

} // namespace kivo::identityFiles
