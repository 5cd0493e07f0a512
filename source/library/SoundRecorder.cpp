#include "SoundRecorder.h"

#include <system_error>

namespace kivo
{

namespace
{

namespace fs = std::filesystem;

/** Trying the lock without waiting: a program that holds it is left to finish. */
constexpr std::chrono::milliseconds noWait { 0 };
/** The pending library is held only for a row at a time, by any program. */
constexpr std::chrono::milliseconds pendingWait { 2000 };

bool waitsForTheLock (const LibraryStatus& status) { return status.state == LibraryState::busy; }

} // namespace

fs::path pendingFile (const fs::path& library) { return library.parent_path() / "sounds-pending.db"; }

SoundRecorder::SoundRecorder (fs::path libraryFile) : library (std::move (libraryFile)) {}

LibraryStatus SoundRecorder::record (const SoundRecord& sound) noexcept
{
    // What waits is written first, so that the library keeps the order the sounds were made in.
    std::error_code error;
    if (kept > 0 || fs::exists (pendingFile (library), error))
        recordWaiting (noWait);
    auto status = kept > 0 ? LibraryStatus { LibraryState::busy, {} } : recordSound (sound, library, noWait);
    if (! waitsForTheLock (status))
        return status;
    SoundLibrary pending (pendingFile (library), SoundLibrary::Access::write, pendingWait);
    if (auto keptStatus = pending.record (sound); ! keptStatus.ok())
        return keptStatus;
    ++kept;
    return {};
}

LibraryStatus SoundRecorder::finish (std::chrono::milliseconds wait) noexcept
{
    std::error_code error;
    if (kept == 0 && ! fs::exists (pendingFile (library), error))
        return {};
    return recordWaiting (wait);
}

LibraryStatus SoundRecorder::recordWaiting (std::chrono::milliseconds wait) noexcept
{
    try
    {
        SoundLibrary pending (pendingFile (library), SoundLibrary::Access::read, pendingWait);
        const auto sounds = pending.all();
        if (sounds.empty())
        {
            kept = 0;
            return {};
        }
        SoundLibrary target (library, SoundLibrary::Access::write, wait);
        if (auto status = target.record (sounds); ! status.ok())
            return status;
        // Recorded twice is recorded once, so a sound is forgotten here only after the library has it.
        SoundLibrary forgetting (pendingFile (library), SoundLibrary::Access::write, pendingWait);
        for (const auto& sound : sounds)
            forgetting.remove (sound.code);
        kept = 0;
        return {};
    }
    catch (const std::exception& e)
    {
        return { LibraryState::unavailable, std::string ("cannot record the waiting sounds: ") + e.what() };
    }
}

} // namespace kivo
