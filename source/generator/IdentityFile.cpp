#include "Identity.h"
#include "IdentityFiles.h"

#include "seed/UserFolders.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kivo
{

using namespace identityFiles;

namespace
{

constexpr int moveAttempts = 5;
constexpr auto moveRetryPause = std::chrono::milliseconds (100);
/** Four short lines make an identity file; anything this large is not one, whatever it holds. */
constexpr std::size_t largestFile = 1 << 20;
// What `save` names its temporary files: a dot, this, 16 hexadecimal digits and the extension.
constexpr std::string_view temporaryPrefix = ".identidad_temp";
constexpr std::string_view temporaryExtension = ".txt";
constexpr int temporaryDigits = 16;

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
    FileText file { Identity::FileState::readable, {}, {} };
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        file = unreadable ("it is not a regular file");
    char buffer[4096];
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

    if (file.state == Identity::FileState::readable && holdsNothing (file.text))
        return {};
    return file;
}

std::string utcStamp()
{
    const auto now = std::time (nullptr);
    std::tm parts {};
    ::gmtime_r (&now, &parts);
    char text[32];
    std::strftime (text, sizeof (text), "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

bool isLeftoverTemporary (const std::string& name)
{
    if (name.size() != temporaryPrefix.size() + temporaryDigits + temporaryExtension.size()
        || name.compare (0, temporaryPrefix.size(), temporaryPrefix) != 0
        || name.compare (name.size() - temporaryExtension.size(), std::string::npos, temporaryExtension) != 0)
        return false;
    const auto digits = std::string_view (name).substr (temporaryPrefix.size(), temporaryDigits);
    return std::all_of (digits.begin(), digits.end(), [] (unsigned char c) { return std::isxdigit (c); });
}

} // namespace

std::string identityFiles::folderOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? std::string (".") : path.substr (0, std::max<std::size_t> (slash, 1));
}

/** Renames `path` to `<path>.damaged-<UTC time>` (with a number added when that exists), never over
    another file. 0 and the new name, or the error. */
int identityFiles::moveAside (const std::string& path, std::string& moved)
{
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

/** A program killed while saving leaves its temporary file, which holds the key. Only called under the
    identity lock, while no save of another program can be under way. */
void identityFiles::clearLeftovers (const std::string& folder)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator (folder, error))
        if (isLeftoverTemporary (entry.path().filename().string()) && entry.is_regular_file (error))
            std::filesystem::remove (entry.path(), error);
}

std::string Identity::file()
{
    return (userFolder ("XDG_CONFIG_HOME", ".config") / "Kivo/Synth/identidad.txt").string();
}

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

bool Identity::save (const std::string& path, std::string* why, const RetryPause& pause) const
{
    const auto fail = [&path, why] (const std::string& reason)
    {
        if (why != nullptr)
            *why = "cannot save the identity file '" + path + "': " + reason;
        return false;
    };

    const auto folder = folderOf (path);
    if (const int error = makePrivateFolders (folder); error != 0)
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

    int error = 0;
    if (! writeAll (fd, toText()) || ::fsync (fd) != 0)
        error = errno;
    if (::close (fd) != 0 && error == 0)
        error = errno;

    bool moved = false;
    for (int attempt = 0; error == 0 && ! moved && attempt < moveAttempts; ++attempt)
    {
        moved = ::rename (temporary.c_str(), path.c_str()) == 0;
        if (! moved && attempt + 1 < moveAttempts)
            pause();
        else if (! moved)
            error = errno;
    }
    if (! moved)
    {
        ::unlink (temporary.c_str());
        return fail (std::strerror (error));
    }

    ::chmod (folder.c_str(), privateFolderMode);
    ::chmod (path.c_str(), fileMode);
    return true;
}

void Identity::pauseBeforeRetry()
{
    std::this_thread::sleep_for (moveRetryPause);
}

} // namespace kivo
