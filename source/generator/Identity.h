#pragma once

#include "seed/UserKey.h"

#include <cstdint>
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
    is written 0600 from the moment it exists. */
struct Identity
{
    kivo::UserKey key;
    bool hasKey = false;
    std::int64_t sounds = 0;
    std::int64_t melodies = 0;
    std::int64_t grooves = 0;

    /** `<application data>/Kivo/Synth/identidad.txt`; the application-data folder is
        $XDG_CONFIG_HOME, or ~/.config when that is not set. */
    static std::string file();

    /** Resets every field, then reads what the file holds; a missing or damaged file leaves defaults. */
    void load() { load (file()); }
    void load (const std::string& path);

    /** Replaces the file atomically; on any failure the old file stays and false is returned. */
    bool save() const { return save (file()); }
    bool save (const std::string& path) const;

    /** The text `save` writes, with CR LF line ends. */
    std::string toText() const;
    /** Reads identity text; anything unreadable keeps its default. */
    static Identity fromText (const std::string& text);

    /** Takes the next sound code counter (and, when `melody`, the next melody counter) so that two
        instances running at once never hand out the same values: under an advisory lock on the
        identity folder, re-reads the file's counters, continues from the larger of the file's and
        this copy's, advances and saves. Returns the values taken, before they were incremented.
        Without a usable file it still advances this copy. */
    struct Taken
    {
        std::int64_t sound = 0;
        std::int64_t melody = 0;
        /** False when the advanced counters could not be saved: the values may be handed out again. */
        bool saved = false;
    };
    Taken takeCounters (bool melody) { return takeCounters (file(), melody); }
    Taken takeCounters (const std::string& path, bool melody);

    /** Gives this copy a key when it has none: the key the file holds by now if another instance or the
        tool stored one, otherwise `makeKey()`, saved at once. Under the same lock as `takeCounters`.
        Whatever `makeKey` throws propagates, and this copy then stays without a key. Returns false
        when a new key could not be saved (this copy keeps it for now; the next save tries again). */
    template <typename MakeKey>
    bool adoptOrCreateKey (MakeKey&& makeKey) { return adoptOrCreateKey (file(), std::forward<MakeKey> (makeKey)); }
    template <typename MakeKey>
    bool adoptOrCreateKey (const std::string& path, MakeKey&& makeKey)
    {
        const auto lock = lockFile (path);
        mergeFromFile (path, true);
        if (hasKey)
            return true;
        key = makeKey();
        hasKey = true;
        return save (path);
    }

    bool operator== (const Identity&) const = default;

private:
    /** An exclusive advisory lock beside the file, held while the returned handle lives. */
    static std::shared_ptr<void> lockFile (const std::string& path);
    /** Takes the larger of each counter, and with `adoptKey` the file's key when this copy has none. */
    void mergeFromFile (const std::string& path, bool adoptKey);
};
