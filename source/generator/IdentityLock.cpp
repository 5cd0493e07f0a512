/*
 * Serializes changes to the identity file across programs with an exclusive flock on a lock file
 * in the same folder, and reconciles this in-memory identity with what the file holds. `lockFile`
 * returns a handle; while any copy of it lives, the lock is held. `adoptUnderLock` calls
 * `clearLeftovers`, which may only run under that lock, so its caller must hold the handle.
 * `takeCounters` takes the lock itself unless `inMemory` is set. Merging never lowers a counter:
 * each becomes the larger of memory and disk, so values another program already handed out are not
 * handed out again.
 */
#include "Identity.h"
#include "IdentityFiles.h"

#include "seed/UserFolders.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kivo
{

using namespace identityFiles;

std::shared_ptr<void> Identity::lockFile (const std::string& path, std::string& why)
{
    const auto folder = folderOf (path);
    const auto lockPath = folder + "/.identidad.lock";
    // Every failure fills `why` and returns an empty handle, so callers test the result against
    // nullptr and report `why`.
    const auto fail = [&] (const std::string& reason)
    {
        why = "cannot lock the identity file '" + path + "' (" + reason + "); nothing was changed";
        return nullptr;
    };
    if (const int error = makePrivateFolders (folder); error != 0)
        return fail ("cannot make its folder '" + folder + "': " + std::strerror (error));

    // O_NOFOLLOW makes a symbolic link at the lock path fail the open instead of locking some
    // other file; O_CLOEXEC keeps an exec'd child from inheriting the descriptor and with it the
    // lock.
    int fd = ::open (lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, fileMode);
    // A lock file another user made still serves when it can be read: the lock needs no writing.
    if (fd < 0 && errno == EACCES)
        fd = ::open (lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return fail ("cannot open '" + lockPath + "': " + std::strerror (errno));
    int result;
    // flock blocks until no other holder remains; a signal interrupting the wait is retried, and
    // any other error ends the attempt.
    while ((result = ::flock (fd, LOCK_EX)) != 0 && errno == EINTR) {}
    if (result != 0)
    {
        // errno is saved first because close may overwrite it.
        const int error = errno;
        ::close (fd);
        return fail ("cannot lock '" + lockPath + "': " + std::strerror (error));
    }
    // Closing the descriptor releases the lock.
    return std::shared_ptr<int> (new int (fd), [] (int* held)
    {
        ::close (*held);
        delete held;
    });
}

// Decides what this identity takes from the file before anything is written; the outcome's flag
// says whether a save may follow. An absent file or a readable one with a key is merged, key
// included; an unreadable file is untouched; a damaged file with a key lends its key and counters
// but blocks the save; anything else is moved aside so a new key can be written.
Identity::KeyOutcome Identity::adoptUnderLock (const std::string& path)
{
    clearLeftovers (folderOf (path));

    Identity onDisk;
    const auto check = onDisk.load (path);
    // A readable file without a key is not `ours`: it falls through and is moved aside like a
    // damaged one.
    const bool ours = check.state == FileState::readable && onDisk.hasKey;
    if (check.state == FileState::absent || ours)
    {
        mergeFromFile (path, true);
        return { true, {} };
    }
    if (check.state == FileState::unreadable)
        return { false, check.problem + "; it is left as it is" };
    if (check.state == FileState::damaged && onDisk.hasKey)
    {
        // The key is readable: it is what makes the user's sounds theirs, so nothing may replace it.
        if (! hasKey)
        {
            key = onDisk.key;
            hasKey = true;
        }
        sounds = std::max (sounds, onDisk.sounds);
        melodies = std::max (melodies, onDisk.melodies);
        grooves = std::max (grooves, onDisk.grooves);
        return { false, check.problem + "; it holds a key, so it is left as it is until the line is corrected" };
    }

    const auto what = check.state == FileState::damaged ? check.problem : "the identity file '" + path + "' holds no key";
    std::string moved;
    if (const int error = moveAside (path, moved); error != 0)
        return { false, what + "; it cannot be moved aside (" + std::strerror (error) + "), so it is left as it is" };
    return { true, what + "; it was kept as '" + moved + "' and a new key was made" };
}

// Only a readable file is merged; any other state is returned with memory unchanged. With
// `adoptKey` false the key in memory is left as it is.
Identity::FileCheck Identity::mergeFromFile (const std::string& path, bool adoptKey)
{
    Identity onDisk;
    const auto check = onDisk.load (path);
    if (check.state != FileState::readable)
        return check;
    if (adoptKey && ! hasKey && onDisk.hasKey)
    {
        key = onDisk.key;
        hasKey = true;
    }
    sounds = std::max (sounds, onDisk.sounds);
    melodies = std::max (melodies, onDisk.melodies);
    grooves = std::max (grooves, onDisk.grooves);
    return check;
}

// Hands out the current sound counter (and melody counter when `melody`), then advances them: with
// sounds at 5, `taken.sound` is 5 and sounds becomes 6. If locking fails or the file is damaged or
// holds another key, values are still handed out from memory, but nothing is saved.
Identity::Taken Identity::takeCounters (const std::string& path, bool melody)
{
    Taken taken;
    std::shared_ptr<void> lock;
    if (! inMemory)
    {
        lock = lockFile (path, taken.problem);
        if (lock != nullptr)
        {
            Identity onDisk;
            const auto check = onDisk.load (path);
            if (check.state == FileState::damaged || check.state == FileState::unreadable)
                taken.problem = check.problem + "; it is left as it is";
            else if (check.state == FileState::readable && (onDisk.hasKey != hasKey || onDisk.key != key))
                // Someone put another identity in place since this copy read it: it is theirs to keep.
                taken.problem = "the identity file '" + path + "' now holds another key; it is left as it is";
            else
                mergeFromFile (path, false);
        }
    }

    taken.sound = sounds;
    taken.melody = melodies;
    // At the largest value an increment would overflow, so nothing is advanced or saved.
    if (sounds == largestCounter || (melody && melodies == largestCounter))
    {
        taken.problem = "the identity file '" + path + "' has no counter left to hand out; it is left as it is";
        return taken;
    }
    ++sounds;
    if (melody)
        ++melodies;
    if (! inMemory && taken.problem.empty())
        taken.saved = save (path, &taken.problem);
    return taken;
}

} // namespace kivo
