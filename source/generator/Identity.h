#pragma once

#include "seed/UserKey.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

/** The user's key and running counters, kept in one small text file shared by every instance of the
    plug-in and by the command-line tool:

        key=<64 hexadecimal digits>
        sounds=<n>
        melodies=<n>
        grooves=<n>

    lines ending in CR LF. The file holds the user's key, so its folder is private (0700) and the file
    is written 0600 from the moment it exists.

    The key is the one thing that makes a user's sounds theirs: a file that exists but cannot be read or
    understood is never written over. Where a new key must be made in its place it is first moved aside
    (`identidad.txt.damaged-<UTC time>`); where it merely cannot be opened it is left alone.

    The text is read and written in IdentityText.cpp, the file in IdentityFile.cpp, and the counters and
    the key are taken under the lock in IdentityLock.cpp. */
namespace kivo
{

struct Identity
{
    UserKey key;
    bool hasKey = false;
    std::int64_t sounds = 0;
    std::int64_t melodies = 0;
    std::int64_t grooves = 0;
    /** This copy lives in memory only (see `keepInMemory`): it never reads or writes the file again. */
    bool inMemory = false;

    /** `<application data>/Kivo/Synth/identidad.txt`; the application-data folder is
        $XDG_CONFIG_HOME, or ~/.config when that is not set. */
    static std::string file();

    /** What a look at the file found. */
    enum class FileState
    {
        /** No file, or one holding nothing but blanks: there is nothing in it to keep. */
        absent,
        /** Read and understood. */
        readable,
        /** Read but not understood (see `fromText`); the fields hold what could be read. */
        damaged,
        /** There but not readable as a file (permissions, a folder, a loop of links). */
        unreadable
    };
    struct FileCheck
    {
        FileState state = FileState::absent;
        /** One line for the user naming the file and what is wrong; empty for `absent` and `readable`. */
        std::string problem;
    };

    /** Resets every field, then reads what the file holds. */
    FileCheck load() { return load (file()); }
    FileCheck load (const std::string& path);

    /** What `save` does before it tries again to move its finished file into place: a rename that fails
        may succeed a moment later (a file system still busy with the old file). */
    using RetryPause = std::function<void()>;
    /** The pause programs use: a tenth of a second. */
    static void pauseBeforeRetry();

    /** Replaces the file atomically; on any failure the old file stays, false is returned and `why`
        (when given) names the file and the reason. Programs running side by side save only under the
        identity lock, as `takeCounters` and `adoptOrCreateKey` do. */
    bool save (std::string* why = nullptr) const { return save (file(), why); }
    bool save (const std::string& path, std::string* why = nullptr, const RetryPause& pause = pauseBeforeRetry) const;

    /** The text `save` writes, with CR LF line ends. */
    std::string toText() const;
    /** Reads identity text leniently where the content is clearly the same (a byte-order mark, CR LF, LF
        or CR line ends, blanks around names and values, hexadecimal digits in either case, lines with
        other names) and strictly where it is not: a key that is not 64 hexadecimal digits, two different
        keys, or a counter that is not a whole number from 0 to 2^63-1 makes the text damaged, and
        `problem` (when given) says which line. What could be read is kept; the rest stays default. */
    static Identity fromText (const std::string& text, std::string* problem = nullptr);

    /** Takes the next sound code counter (and, when `melody`, the next melody counter) so that two
        instances running at once never hand out the same values: under an advisory lock on the
        identity folder, re-reads the file's counters, continues from the larger of the file's and
        this copy's, advances and saves. Returns the values taken, before they were incremented.
        The file is never written when it cannot be locked, when it no longer reads as this copy's (damaged,
        unreadable, or holding another key) or when this copy is kept in memory: this copy still
        advances, and `saved` is false. */
    struct Taken
    {
        std::int64_t sound = 0;
        std::int64_t melody = 0;
        /** False when the advanced counters could not be saved: the values may be handed out again. */
        bool saved = false;
        /** Why not, in one line naming the file; empty when saved or when this copy is kept in memory. */
        std::string problem;
    };
    Taken takeCounters (bool melody) { return takeCounters (file(), melody); }
    Taken takeCounters (const std::string& path, bool melody);

    /** What `adoptOrCreateKey` did. */
    struct KeyOutcome
    {
        /** False when the file cannot serve this copy: it, or its lock, cannot be opened; it is damaged
            but holds a key, which nothing may replace; or a new key could not be saved. The file is
            left as it is, and the caller refuses to go on or keeps this copy in memory. */
        bool usable = false;
        /** One line for the user: why the file cannot serve, or where a damaged file was moved before a
            new key was made; empty when all went as expected. */
        std::string message;
    };

    /** Gives this copy the key the file holds: the one another instance or the tool stored by now, or
        otherwise `makeKey()`, saved at once. Under the same lock as `takeCounters`, which also clears
        temporary files a killed program left. A damaged file that holds no usable key is moved aside
        first; a damaged file that holds one gives this copy its key and counters but is not usable.
        Whatever `makeKey` throws propagates, and this copy then stays without a key. */
    template <typename MakeKey>
    KeyOutcome adoptOrCreateKey (MakeKey&& makeKey) { return adoptOrCreateKey (file(), std::forward<MakeKey> (makeKey)); }
    template <typename MakeKey>
    KeyOutcome adoptOrCreateKey (const std::string& path, MakeKey&& makeKey)
    {
        std::string why;
        const auto lock = lockFile (path, why);
        if (lock == nullptr)
            return { false, why };
        auto outcome = adoptUnderLock (path);
        if (! outcome.usable || hasKey)
            return outcome;
        key = makeKey();
        hasKey = true;
        if (! save (path, &why))
            return { false, outcome.message.empty() ? why : outcome.message + "; " + why };
        return outcome;
    }

    /** From now on this copy never touches the file: it keeps its key (or takes `makeKey()` when it has
        none) and counts in memory, for a program that must go on when the file cannot serve it. */
    template <typename MakeKey>
    void keepInMemory (MakeKey&& makeKey)
    {
        if (! hasKey)
        {
            key = makeKey();
            hasKey = true;
        }
        inMemory = true;
    }

    bool operator== (const Identity&) const = default;

private:
    /** An exclusive advisory lock beside the file, held while the returned handle lives; nothing, with
        the reason in `why`, when the lock file cannot be opened. */
    static std::shared_ptr<void> lockFile (const std::string& path, std::string& why);
    /** `adoptOrCreateKey` once the lock is held: clears leftovers, adopts what the file holds and moves
        a damaged file without a usable key aside. */
    KeyOutcome adoptUnderLock (const std::string& path);
    /** Takes the larger of each counter, and with `adoptKey` the file's key when this copy has none;
        only from a file that reads whole. */
    FileCheck mergeFromFile (const std::string& path, bool adoptKey);
};

} // namespace kivo
