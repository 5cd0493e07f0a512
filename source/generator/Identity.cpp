/*
 * Reads, writes and locks the identity file on a POSIX system. `readFile` sorts the file into a
 * `FileState` and returns its bytes, `load` parses them with `fromText`, and `save` writes
 * `toText` into a fresh private temporary file and renames it over the old one. `lockFile` takes
 * an exclusive `flock` on a separate lock file in the same folder. `adoptUnderLock` and
 * `takeCounters` work under that lock: they re-read the file, keep the larger of each counter and
 * save only when the file still reads as this copy's. The shared state is the `Identity` fields,
 * which these calls overwrite or merge into.
 */
#include "Identity.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <pwd.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Owner-only modes, because the file holds the user's key.
constexpr mode_t folderMode = 0700;
constexpr mode_t fileMode = 0600;
// `save` tries the rename up to five times with a pause of a tenth of a second between tries, so
// it waits at most four pauses, about 0.4 s.
constexpr int moveAttempts = 5;
constexpr useconds_t moveRetryMicroseconds = 100000;
/** Four short lines make an identity file; anything this large is not one, whatever it holds. */
constexpr std::size_t largestFile = 1 << 20;
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
// The same six characters `std::isspace` accepts in the C locale; `trim` strips them from both
// ends.
constexpr std::string_view blanks = " \t\n\r\f\v";
// What `save` names its temporary files: a dot, this, 16 hexadecimal digits and the extension.
constexpr std::string_view temporaryPrefix = ".identidad_temp";
constexpr std::string_view temporaryExtension = ".txt";
// One 64-bit draw printed with `%016llx` gives exactly 16 hexadecimal digits.
constexpr int temporaryDigits = 16;
// `takeCounters` refuses to advance a counter that has reached this value, so `++` never
// overflows.
constexpr std::int64_t largestCounter = std::numeric_limits<std::int64_t>::max();

// Example: "  ab \r" gives first = 2 and last non-blank = 3, so the result is substr (2, 2) =
// "ab". An empty or all-blank view gives an empty one.
std::string_view trim (std::string_view text)
{
    const auto first = text.find_first_not_of (blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr (first, text.find_last_not_of (blanks) - first + 1);
}

/** A whole number from 0 to 2^63-1 in plain decimal digits, or nothing. */
std::optional<std::int64_t> readCounter (std::string_view text)
{
    // The digit check rejects signs, blanks and "+", which `from_chars` alone would partly accept.
    // A value above 2^63-1 makes `from_chars` report out-of-range, so it yields nothing. "007"
    // reads as 7.
    std::int64_t value = 0;
    if (text.empty() || ! std::all_of (text.begin(), text.end(), [] (unsigned char c) { return std::isdigit (c); }))
        return std::nullopt;
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<kivo::UserKey> readKey (std::string_view text)
{
    // The length must be exactly twice `UserKey::numBytes` and every character hexadecimal before
    // `fromHex` is even asked.
    kivo::UserKey key;
    if (text.size() != 2 * kivo::UserKey::numBytes
        || ! std::all_of (text.begin(), text.end(), [] (unsigned char c) { return std::isxdigit (c); })
        || ! kivo::UserKey::fromHex (text, key))
        return std::nullopt;
    return key;
}

std::string folderOf (const std::string& path)
{
    // "/a/b/c.txt" gives "/a/b". "/c.txt" has its slash at 0, which `max` turns into length 1, so
    // it gives "/". A bare "c.txt" gives ".".
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? std::string (".") : path.substr (0, std::max<std::size_t> (slash, 1));
}

/** 0, or the error that stopped the folder and its parents from being made. */
int makeFolders (const std::string& folder)
{
    // Makes each prefix ending before a '/', then the whole path. For "/a/b" the search starts at
    // 1, so it makes "/a", then "/a/b". EEXIST is tolerated because parents usually exist, but it
    // also comes from a plain file, so the final `stat` checks that the whole path is a folder. An
    // existing folder keeps its mode.
    std::string partial;
    std::size_t position = 0;
    while (position != std::string::npos)
    {
        position = folder.find ('/', position + 1);
        partial = folder.substr (0, position);
        if (partial.empty())
            continue;
        if (::mkdir (partial.c_str(), folderMode) != 0 && errno != EEXIST)
            return errno;
    }
    struct stat info {};
    if (::stat (folder.c_str(), &info) != 0)
        return errno;
    return S_ISDIR (info.st_mode) ? 0 : ENOTDIR;
}

// Keeps writing after short writes and retries on EINTR. A write of zero bytes becomes EIO, so the
// caller always finds a meaningful errno.
bool writeAll (int fd, const std::string& text)
{
    std::size_t written = 0;
    while (written < text.size())
    {
        const auto n = ::write (fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
        {
            errno = EIO;
            return false;
        }
        written += (std::size_t) n;
    }
    return true;
}

/** The file's bytes, or why there are none to read. */
struct FileText
{
    // `text` is filled only while the state is readable; `problem` is the user's one-line message
    // for the other states.
    Identity::FileState state = Identity::FileState::absent;
    std::string text;
    std::string problem;
};

FileText readFile (const std::string& path)
{
    const auto unreadable = [&path] (const std::string& why)
    {
        return FileText { Identity::FileState::unreadable, {}, "cannot read the identity file '" + path + "': " + why };
    };

    // `stat` follows links. On ENOENT, `lstat` tells a dangling link, which must be kept, from no
    // file at all.
    struct stat info {};
    if (::stat (path.c_str(), &info) != 0)
    {
        const int error = errno;
        if (error != ENOENT)
            return unreadable (std::strerror (error));
        // A link to nothing is still the user's: a new file must not take its place.
        if (::lstat (path.c_str(), &info) == 0)
            return unreadable ("it is a link to a file that does not exist");
        return {};
    }
    if (S_ISDIR (info.st_mode))
        return unreadable ("it is a folder");

    // Non-blocking, so that a pipe in the file's place never stalls the program; it is refused below.
    const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return unreadable (std::strerror (errno));
    // `fstat` checks the object actually opened, not the name, so a pipe or device put in place
    // between the two calls is still refused.
    FileText file { Identity::FileState::readable, {}, {} };
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        file = unreadable ("it is not a regular file");
    char buffer[4096];
    // Reads until end of file. Input that would pass 1 MiB turns the state to damaged rather than
    // absent, so such a file is later moved aside or kept, never written over.
    while (file.state == Identity::FileState::readable)
    {
        const auto n = ::read (fd, buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            file = unreadable (std::strerror (errno));
        else if (n == 0)
            break;
        else if (file.text.size() + (std::size_t) n > largestFile)
            file = { Identity::FileState::damaged, {}, "the identity file '" + path + "' cannot be understood (it is far too large)" };
        else
            file.text.append (buffer, (std::size_t) n);
    }
    ::close (fd);

    // A file holding only a byte-order mark and blanks counts as absent, so a new file may replace
    // it without moving it aside.
    if (file.state == Identity::FileState::readable)
    {
        auto content = std::string_view (file.text);
        if (content.substr (0, byteOrderMark.size()) == byteOrderMark)
            content.remove_prefix (byteOrderMark.size());
        if (trim (content).empty())
            return {};
    }
    return file;
}

// UTC time in the form YYYYMMDDTHHMMSSZ, used in the names of files moved aside.
std::string utcStamp()
{
    const auto now = std::time (nullptr);
    std::tm parts {};
    ::gmtime_r (&now, &parts);
    char text[32];
    std::strftime (text, sizeof (text), "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

/** Renames `path` to `<path>.damaged-<UTC time>` (with a number added when that exists), never over
    another file. 0 and the new name, or the error. */
int moveAside (const std::string& path, std::string& moved)
{
    // Tries the base name, then base-2 up to base-99, moving on whenever a name is taken.
    // RENAME_NOREPLACE and `link` both fail with EEXIST rather than overwrite. After the link
    // succeeds, `unlink` drops the original name. When all 99 names are taken it returns EEXIST.
    const auto base = path + ".damaged-" + utcStamp();
    for (int n = 1; n < 100; ++n)
    {
        moved = n == 1 ? base : base + "-" + std::to_string (n);
        if (::renameat2 (AT_FDCWD, path.c_str(), AT_FDCWD, moved.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
        // A file system without the no-replace rename: a second name, then the first one goes.
        if (::link (path.c_str(), moved.c_str()) != 0)
        {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        return ::unlink (path.c_str()) == 0 ? 0 : errno;
    }
    return EEXIST;
}

bool isLeftoverTemporary (const std::string& name)
{
    // Only names shaped exactly like `save`'s temporaries match: 15 + 16 + 4 = 35 characters, the
    // prefix, the ".txt" ending and 16 hexadecimal digits between them.
    if (name.size() != temporaryPrefix.size() + temporaryDigits + temporaryExtension.size()
        || name.compare (0, temporaryPrefix.size(), temporaryPrefix) != 0
        || name.compare (name.size() - temporaryExtension.size(), std::string::npos, temporaryExtension) != 0)
        return false;
    const auto digits = std::string_view (name).substr (temporaryPrefix.size(), temporaryDigits);
    return std::all_of (digits.begin(), digits.end(), [] (unsigned char c) { return std::isxdigit (c); });
}

/** A program killed while saving leaves its temporary file, which holds the key. Only called under the
    identity lock, while no save of another program can be under way. */
void clearLeftovers (const std::string& folder)
{
    // The error_code overloads make a folder that cannot be listed, or a file that cannot be
    // removed, pass silently.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator (folder, error))
        if (isLeftoverTemporary (entry.path().filename().string()) && entry.is_regular_file (error))
            std::filesystem::remove (entry.path(), error);
}

} // namespace

// XDG_CONFIG_HOME counts only when it is absolute. Otherwise a non-empty HOME is used, then the
// password entry's home folder, and finally /tmp.
std::string Identity::file()
{
    std::string base;
    if (const char* config = std::getenv ("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
        base = config;
    else if (const char* home = std::getenv ("HOME"); home != nullptr && home[0] != '\0')
        base = std::string (home) + "/.config";
    else if (const auto* user = ::getpwuid (::getuid()); user != nullptr && user->pw_dir != nullptr)
        base = std::string (user->pw_dir) + "/.config";
    else
        base = "/tmp";
    return base + "/Kivo/Synth/identidad.txt";
}

// Only the first problem is recorded, but parsing goes on, so later lines still supply the key and
// counters. A line without '=' is taken whole as a name with an empty value, and unknown names are
// ignored.
Identity Identity::fromText (const std::string& text, std::string* problem)
{
    Identity identity;
    std::string firstProblem;
    const auto damaged = [&firstProblem] (int line, const std::string& what)
    {
        if (firstProblem.empty())
            firstProblem = "line " + std::to_string (line) + ": " + what;
    };

    // A text editor may put a byte-order mark before the first line.
    std::size_t start = text.compare (0, byteOrderMark.size(), byteOrderMark) == 0 ? byteOrderMark.size() : 0;
    // For "a\r\nb", `end` is 1 and the CR LF pair moves `start` to 3. A lone CR or LF moves it by
    // 1. A final line end leaves `start` at or past the size, so no empty last line is numbered.
    for (int number = 1; start < text.size(); ++number)
    {
        auto end = text.find_first_of ("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const auto line = std::string_view (text).substr (start, end - start);
        // CR LF is one line end, not two.
        start = end + (text.compare (end, 2, "\r\n") == 0 ? 2 : 1);

        const auto equals = line.find ('=');
        const auto name = trim (line.substr (0, equals));
        const auto value = equals == std::string_view::npos ? std::string_view() : trim (line.substr (equals + 1));

        // A key repeated with the same value is accepted. A different second key marks the text
        // damaged and the first key is kept.
        if (name == "key")
        {
            const auto key = readKey (value);
            if (! key)
                damaged (number, "the key is not 64 hexadecimal digits");
            else if (identity.hasKey && *key != identity.key)
                damaged (number, "a second key, not the same as the first");
            else
            {
                identity.key = *key;
                identity.hasKey = true;
            }
        }
        else if (name == "sounds" || name == "melodies" || name == "grooves")
        {
            // Example: "sounds=5" then "sounds=9" leaves sounds at 9 whichever order they come in.
            auto& counter = name == "sounds" ? identity.sounds : name == "melodies" ? identity.melodies : identity.grooves;
            // Of two values for one counter the larger is safe: codes below it may have been handed out.
            if (const auto read = readCounter (value))
                counter = std::max (counter, *read);
            else
            {
                std::string what (1, '\'');
                what.append (name).append ("' is not a whole number from 0 to ").append (std::to_string (largestCounter));
                damaged (number, what);
            }
        }
    }
    if (problem != nullptr)
        *problem = firstProblem;
    return identity;
}

// The key line appears only when there is a key; the three counters are always written.
std::string Identity::toText() const
{
    std::string text;
    if (hasKey)
        text += "key=" + key.toHex() + "\r\n";
    text += "sounds=" + std::to_string (sounds) + "\r\n";
    text += "melodies=" + std::to_string (melodies) + "\r\n";
    text += "grooves=" + std::to_string (grooves) + "\r\n";
    return text;
}

// The reset means a file that is absent or unreadable leaves a default Identity. A damaged one
// keeps what `fromText` could read.
Identity::FileCheck Identity::load (const std::string& path)
{
    *this = Identity();
    auto file = readFile (path);
    if (file.state != FileState::readable)
        return { file.state, file.problem };
    std::string problem;
    *this = fromText (file.text, &problem);
    if (! problem.empty())
        return { FileState::damaged, "the identity file '" + path + "' cannot be understood (" + problem + ")" };
    return { FileState::readable, {} };
}

// Steps run in order: make the private folder, create a unique temporary file, write and fsync it,
// close it, then rename it over `path`. A failure at any step leaves the old file untouched.
bool Identity::save (const std::string& path, std::string* why) const
{
    const auto fail = [&path, why] (const std::string& reason)
    {
        if (why != nullptr)
            *why = "cannot save the identity file '" + path + "': " + reason;
        return false;
    };

    const auto folder = folderOf (path);
    if (const int error = makeFolders (folder); error != 0)
        return fail ("cannot make its folder '" + folder + "': " + std::strerror (error));

    // The temporary file is created 0600 and unique: the key is never readable by others, not even
    // for a moment, and a stale or hostile file of the same name is never written through.
    std::mt19937_64 names { std::random_device {}() };
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        char suffix[temporaryDigits + 1];
        std::snprintf (suffix, sizeof (suffix), "%016llx", (unsigned long long) names());
        temporary = folder + "/" + std::string (temporaryPrefix) + suffix + std::string (temporaryExtension);
        fd = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, fileMode);
        if (fd < 0 && errno != EEXIST)
            return fail (std::strerror (errno));
    }
    if (fd < 0)
        return fail ("no free name for a temporary file in '" + folder + "'");

    // errno is captured right after the failing call. The descriptor is closed either way, and a
    // close error counts only when nothing failed before it.
    int error = 0;
    if (! writeAll (fd, toText()) || ::fsync (fd) != 0)
        error = errno;
    if (::close (fd) != 0 && error == 0)
        error = errno;

    // The loop runs only when writing succeeded. `rename` replaces `path` in one step, and errno
    // is kept from the last failed attempt.
    bool moved = false;
    for (int attempt = 0; error == 0 && ! moved && attempt < moveAttempts; ++attempt)
    {
        moved = ::rename (temporary.c_str(), path.c_str()) == 0;
        if (! moved && attempt + 1 < moveAttempts)
            ::usleep (moveRetryMicroseconds);
        else if (! moved)
            error = errno;
    }
    if (! moved)
    {
        ::unlink (temporary.c_str());
        return fail (std::strerror (error));
    }

    ::chmod (folder.c_str(), folderMode);
    ::chmod (path.c_str(), fileMode);
    return true;
}

// The lock lives on a separate file that `save` never replaces. A lock on the identity file itself
// would stay on the old inode after each rename. The returned `shared_ptr<int>` converts to
// `shared_ptr<void>` and keeps its deleter, which closes the descriptor.
std::shared_ptr<void> Identity::lockFile (const std::string& path, std::string& why)
{
    const auto folder = folderOf (path);
    const auto lockPath = folder + "/.identidad.lock";
    const auto fail = [&] (const std::string& reason)
    {
        why = "cannot lock the identity file '" + path + "' (" + reason + "); nothing was changed";
        return nullptr;
    };
    if (const int error = makeFolders (folder); error != 0)
        return fail ("cannot make its folder '" + folder + "': " + std::strerror (error));

    int fd = ::open (lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, fileMode);
    // A lock file another user made still serves when it can be read: the lock needs no writing.
    if (fd < 0 && errno == EACCES)
        fd = ::open (lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return fail ("cannot open '" + lockPath + "': " + std::strerror (errno));
    int result;
    // LOCK_EX waits until any other holder closes its descriptor. An interrupted wait is retried.
    while ((result = ::flock (fd, LOCK_EX)) != 0 && errno == EINTR) {}
    if (result != 0)
    {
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

// Cases in order: an absent file, or a readable one with a key, is merged and usable. An
// unreadable file is left and not usable. A damaged file with a key lends its key and counters but
// is not usable. Anything else, damaged or readable without a key, is moved aside so the caller
// can make and save a new key.
Identity::KeyOutcome Identity::adoptUnderLock (const std::string& path)
{
    clearLeftovers (folderOf (path));

    Identity onDisk;
    const auto check = onDisk.load (path);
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

    // Reached only for a damaged file without a key or a readable one without a key.
    const auto what = check.state == FileState::damaged ? check.problem : "the identity file '" + path + "' holds no key";
    std::string moved;
    if (const int error = moveAside (path, moved); error != 0)
        return { false, what + "; it cannot be moved aside (" + std::strerror (error) + "), so it is left as it is" };
    return { true, what + "; it was kept as '" + moved + "' and a new key was made" };
}

// The larger of each counter is kept. Example: this copy's sounds 5 and the file's 8 give 8, so
// codes the file already handed out are not reused.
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

// Example: this copy has sounds 41 and the file says 44. The merge gives 44, 44 is returned and 45
// is saved. When the lock fails, `lockFile` fills `problem`, so the counters still advance here
// but nothing is saved.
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
    // Checked before any increment, so at the limit nothing advances and nothing is saved.
    if (sounds == largestCounter || (melody && melodies == largestCounter))
    {
        taken.problem = "the identity file '" + path + "' has no counter left to hand out; it is left as it is";
        return taken;
    }
    ++sounds;
    if (melody)
        ++melodies;
    // Saves only when the lock was held and the file still read as this copy's, that is when no
    // problem was recorded.
    if (! inMemory && taken.problem.empty())
        taken.saved = save (path, &taken.problem);
    return taken;
}
