#include "DiskRoom.h"

#include "kivo/cli/Commands.h"

#include <array>
#include <charconv>
#include <cmath>
#include <sys/statvfs.h>

namespace kivo::tool
{

namespace
{

/** One part in this many of the disk is never filled by a batch. */
constexpr std::uint64_t spareShare = 20;

/** Bytes as a person reads them: "68.0 GB", "512.3 MB". */
std::string sizeText (std::uint64_t bytes)
{
    constexpr double megabyte = 1e6, gigabyte = 1e9;
    const bool large = (double) bytes >= gigabyte;
    const double value = std::round ((double) bytes / (large ? gigabyte : megabyte) * 10.0) / 10.0;
    std::array<char, 32> text {};
    const auto written = std::to_chars (text.data(), text.data() + text.size(), value, std::chars_format::fixed, 1);
    return std::string (text.data(), written.ptr) + (large ? " GB" : " MB");
}

} // namespace

void ensureRoomForSounds (const std::filesystem::path& folder, int count)
{
    struct statvfs disk {};
    // A file system that cannot say how much room it has is not refused: the sounds are tried.
    if (::statvfs (folder.c_str(), &disk) != 0)
        return;
    const auto free = (std::uint64_t) disk.f_bavail * (std::uint64_t) disk.f_frsize;
    // A batch that fits only by filling the disk to the last byte leaves the system, and the library,
    // no room to work: a share of the disk stays free.
    const auto spare = (std::uint64_t) disk.f_blocks * (std::uint64_t) disk.f_frsize / spareShare;
    const auto usable = free > spare ? free - spare : 0;
    const auto needed = (std::uint64_t) count * soundFolderBytes;
    if (needed <= usable)
        return;
    const auto fitting = usable / soundFolderBytes;
    throw ioError (std::to_string (count) + (count == 1 ? " sound needs" : " sounds need") + " about " + sizeText (needed)
                   + " and '" + folder.string() + "' has " + sizeText (free) + " free, " + sizeText (spare)
                   + " of which stay free" + (fitting > 0 ? ": make at most " + std::to_string (fitting) + ", or free some space"
                                                          : ": free some space first"));
}

} // namespace kivo::tool
