#pragma once

#include "LibraryStatus.h"
#include "SoundRecord.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;

namespace kivo
{
namespace sqlite
{
class Statement;
}

struct BrowseQuery;

/** What `history` lists: every condition given must hold. */
struct HistoryFilter
{
    std::optional<int> category;
    std::optional<int> style;
    std::optional<int> character;
    std::optional<SoundOrigin> origin;
    bool starredOnly = false;
    /** A time text (see `utcTimeFrom`); empty for all. */
    std::string since;
    /** At most this many, newest first; 0 for all. */
    std::int64_t limit = 0;
};

/** Every sound the user made, in an SQLite file that all plug-in instances and `kivo` processes share.

    One object is one connection: use it from one thread at a time, never from the audio thread. Many
    objects in many processes may write at once; each write is one transaction, so a sound is in the
    library completely or not at all, and a writer waits up to the busy timeout for the others.

    A library that cannot be written (locked too long, read-only, disk full, damaged, or laid out by a
    newer Kivo) is never changed: the failure comes back as a status, and a damaged file is left as it
    is for the user to rescue. */
class SoundLibrary
{
public:
    enum class Access
    {
        /** Never creates anything: a missing library reads as empty. */
        read,
        /** Creates the folder (0700) and the file (0600) when missing and brings the layout up to date. */
        write
    };

    static constexpr std::chrono::milliseconds defaultBusyTimeout { 5000 };

    /** `$XDG_DATA_HOME/Kivo/Synth/sounds.db`, or `~/.local/share/Kivo/Synth/sounds.db`. */
    static std::filesystem::path defaultFile();

    /** Opens the library; never throws. `status()` tells how it went. */
    explicit SoundLibrary (std::filesystem::path file = defaultFile(), Access access = Access::write,
                           std::chrono::milliseconds busyTimeout = defaultBusyTimeout);
    ~SoundLibrary();

    SoundLibrary (const SoundLibrary&) = delete;
    SoundLibrary& operator= (const SoundLibrary&) = delete;

    /** Whether the library can be read: `ok` (or `absent` for a read that found no file), otherwise why
        not. A library of a newer layout that this program may still read is `ok` here and refuses
        writes. */
    const LibraryStatus& status() const { return readStatus; }

    const std::filesystem::path& file() const { return path; }

    /** Adds the sound unless its code is there already: the first row of a code stays, with its star
        and note, so recording the same sound twice leaves one row. A different sound under a code the
        library holds is not added either, and comes back as `taken`, saying so. Never throws. */
    LibraryStatus record (const SoundRecord& sound) noexcept;
    /** Adds the sounds as `record` does, all in one transaction: one wait for the lock for all of them. */
    LibraryStatus record (const std::vector<SoundRecord>& sounds) noexcept;

    // The reads and edits below throw LibraryError when the library cannot do them.

    /** The row of `code` (upper case), if any. */
    std::optional<SoundRecord> find (std::string_view code) const;

    /** The sounds the filter lets through, newest first, without their patch and melody text (`find`
        gives a whole row). */
    std::vector<SoundRecord> history (const HistoryFilter& filter) const;

    /** One page of the sounds the query lets through, in its order, without their patch and melody text
        (see SoundBrowsing.h). */
    std::vector<SoundRecord> browse (const BrowseQuery& query) const;
    /** Adds the indexes `browse` walks where they are missing. An index changes nothing any program reads
        or writes (older ones keep every index of the file up to date as they write), so it is made outside
        the layout's versions. False when the library cannot be written now: the list is only slower. */
    bool addBrowsingIndexes() noexcept;

    /** Every row, whole, oldest first. */
    std::vector<SoundRecord> all() const;
    /** Removes the row of `code`; false when there is none. Only for a store of sounds waiting to be
        recorded elsewhere: the user's library never loses a row. */
    bool remove (std::string_view code);
    /** The highest sound counter of the rows made with the key whose check is `keyCheck`; nothing when
        there is none. */
    std::optional<std::int64_t> highestSoundCounter (std::string_view keyCheck) const;

    /** False when no sound has the code. */
    bool setStarred (std::string_view code, bool starred);
    bool setNote (std::string_view code, std::string_view note);

private:
    void open (Access access, std::chrono::milliseconds busyTimeout);
    LibraryStatus failure (int result, const char* doing) const;
    LibraryStatus ensureWritable() const;
    /** Every row the query steps through; throws when a step fails. */
    std::vector<SoundRecord> readRows (sqlite::Statement& query) const;
    bool update (const char* sql, std::string_view code, const std::variant<std::int64_t, std::string_view>& value);

    std::filesystem::path path;
    sqlite3* db = nullptr;
    LibraryStatus readStatus;
    LibraryStatus writeStatus;
};

/** Records one sound in the library at `file` through a connection of its own: what a program that
    makes a sound now and then needs. Safe on any thread but the audio thread; never throws. It waits up
    to `busyTimeout` for other writers: a thread with other work queued may want less. */
LibraryStatus recordSound (const SoundRecord& sound, const std::filesystem::path& file = SoundLibrary::defaultFile(),
                           std::chrono::milliseconds busyTimeout = SoundLibrary::defaultBusyTimeout) noexcept;

/** The first sound counter after every one the library at `file` holds for `key`: codes from there on
    were never recorded for this user, whatever an identity file restored from an old copy says. 0 when
    the library is absent, holds none of this key's sounds or cannot be read within `busyTimeout` (the
    identity's own counters decide alone then). Never throws. */
std::int64_t firstUnrecordedCounter (const UserKey& key, const std::filesystem::path& file = SoundLibrary::defaultFile(),
                                     std::chrono::milliseconds busyTimeout = SoundLibrary::defaultBusyTimeout) noexcept;

} // namespace kivo
