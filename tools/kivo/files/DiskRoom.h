#pragma once

#include <cstdint>
#include <filesystem>

namespace kivo::tool
{

/** What one sound's folder takes on disk (patch, MIDI files, nine one-shots and the preview): about
    6.8 MB, rounded up. */
constexpr std::uint64_t soundFolderBytes = 7'000'000;

/** Refuses, with the figures, to make `count` sounds in `folder` when the disk has not room for them
    besides a twentieth of the disk, which stays free:
    checked before any code is taken, because a batch that fills the disk halfway spends codes on sounds
    that never arrive and leaves the user a full disk. An I/O `Failure`. */
void ensureRoomForSounds (const std::filesystem::path& folder, int count);

} // namespace kivo::tool
