#pragma once

#include "SoundLibrary.h"

#include <chrono>
#include <cstddef>
#include <filesystem>

namespace kivo
{

/** Where the sounds wait that could not be recorded while another program held the library locked:
    a small library of the same layout beside it, `sounds-pending.db`. */
std::filesystem::path pendingFile (const std::filesystem::path& library);

/** Records the sounds a program makes without ever waiting on another program's lock, sound by sound.
    A sound the locked library cannot take at once goes into the pending library, which another program
    never holds for long, and is written into the library as soon as the lock frees: at the next sound,
    at `finish` (with one wait for all), or on a later run. A sound is thus in one of the two files
    before its folder is published, and a crash can lose neither.

    One object is used from one thread at a time, never the audio thread. */
class SoundRecorder
{
public:
    explicit SoundRecorder (std::filesystem::path library = SoundLibrary::defaultFile());

    /** Records the sound, or keeps it when the library is locked; never waits on the lock. Not `ok`
        only when the sound is in neither file: the library cannot take it at all (read-only, damaged,
        newer) and the failure says why. */
    LibraryStatus record (const SoundRecord& sound) noexcept;

    /** Writes every waiting sound (this run's and those that earlier runs left) into the library,
        waiting for the lock at most `wait`, once. Not `ok` when sounds still wait; `waiting()` tells
        how many. */
    LibraryStatus finish (std::chrono::milliseconds wait = SoundLibrary::defaultBusyTimeout) noexcept;

    /** How many sounds this recorder put into the pending library and has not seen recorded yet. */
    std::size_t waiting() const { return kept; }

    const std::filesystem::path& file() const { return library; }

private:
    LibraryStatus recordWaiting (std::chrono::milliseconds wait) noexcept;

    std::filesystem::path library;
    std::size_t kept = 0;
};

} // namespace kivo
