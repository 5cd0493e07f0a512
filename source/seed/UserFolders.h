#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace kivo
{

/** The mode of the folders that hold the user's files: the identity file holds the user's key. */
constexpr mode_t privateFolderMode = 0700;

/** Where the user's files of one kind live: the folder the XDG variable names when it holds an absolute
    path, otherwise `belowHome` inside the home folder ($HOME, or the account's entry when that is not
    set), and /tmp when there is no home at all. The identity file and the sound library both start
    here, so the plug-in and the tool always find the same ones. */
std::filesystem::path userFolder (const char* xdgVariable, std::string_view belowHome);

/** Creates the missing folders of `folder`, each with `privateFolderMode`; existing ones keep their
    modes. 0 when `folder` is a folder afterwards, otherwise the error that stopped it (ENOTDIR when it
    is a file). */
int makePrivateFolders (const std::filesystem::path& folder);

} // namespace kivo
