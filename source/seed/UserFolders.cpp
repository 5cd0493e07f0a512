/*
 * Picks where a kind of user file lives and creates that folder one level at a time, returning the
 * errno that stops it.
 */
#include "UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo
{

std::filesystem::path userFolder (const char* xdgVariable, std::string_view belowHome)
{
    // A relative XDG value is skipped and falls through to the home folder.
    if (const char* named = std::getenv (xdgVariable); named != nullptr && named[0] == '/')
        return named;
    if (const char* home = std::getenv ("HOME"); home != nullptr && home[0] != '\0')
        return std::filesystem::path (home) / belowHome;
    if (const auto* user = ::getpwuid (::getuid()); user != nullptr && user->pw_dir != nullptr)
        return std::filesystem::path (user->pw_dir) / belowHome;
    return "/tmp";
}

int makePrivateFolders (const std::filesystem::path& folder)
{
    std::filesystem::path partial;
    for (const auto& part : folder)
    {
        partial /= part;
        if (partial.empty() || partial == partial.root_path())
            continue;
        // EEXIST passes even when the path is a file, so the stat below decides whether the path
        // ends as a folder.
        if (::mkdir (partial.c_str(), privateFolderMode) != 0 && errno != EEXIST)
            return errno;
    }
    struct stat info {};
    if (::stat (folder.c_str(), &info) != 0)
        return errno;
    return S_ISDIR (info.st_mode) ? 0 : ENOTDIR;
}

} // namespace kivo
