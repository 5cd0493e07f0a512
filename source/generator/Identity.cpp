#include "Identity.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr mode_t folderMode = 0700;
constexpr mode_t fileMode = 0600;
constexpr int moveAttempts = 5;
constexpr useconds_t moveRetryMicroseconds = 100000;

std::string_view trim (std::string_view text)
{
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of (blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr (first, text.find_last_not_of (blanks) - first + 1);
}

/** Leading blanks, an optional sign, digits up to the first other character; no digits gives 0. */
std::int64_t readCounter (std::string_view text)
{
    const std::string value (text);
    return (std::int64_t) std::strtoll (value.c_str(), nullptr, 10);
}

std::string folderOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? std::string (".") : path.substr (0, std::max<std::size_t> (slash, 1));
}

bool makeFolders (const std::string& folder)
{
    std::string partial;
    std::size_t position = 0;
    while (position != std::string::npos)
    {
        position = folder.find ('/', position + 1);
        partial = folder.substr (0, position);
        if (partial.empty())
            continue;
        if (::mkdir (partial.c_str(), folderMode) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info {};
    return ::stat (folder.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

bool writeAll (int fd, const std::string& text)
{
    std::size_t written = 0;
    while (written < text.size())
    {
        const auto n = ::write (fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += (std::size_t) n;
    }
    return true;
}

std::optional<std::string> readWholeFile (const std::string& path)
{
    struct stat info {};
    if (::stat (path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        return std::nullopt;

    std::FILE* f = std::fopen (path.c_str(), "rb");
    if (f == nullptr)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread (buffer, 1, sizeof (buffer), f)) > 0;)
        text.append (buffer, n);
    std::fclose (f);
    return text;
}

} // namespace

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

Identity Identity::fromText (const std::string& text)
{
    Identity identity;
    std::size_t start = 0;
    while (start <= text.size())
    {
        auto end = text.find_first_of ("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const auto line = std::string_view (text).substr (start, end - start);

        const auto equals = line.find ('=');
        const auto name = trim (line.substr (0, equals));
        const auto value = equals == std::string_view::npos ? std::string_view() : trim (line.substr (equals + 1));

        if (name == "key")
            identity.hasKey = kivo::UserKey::fromHex (value, identity.key);
        else if (name == "sounds")
            identity.sounds = readCounter (value);
        else if (name == "melodies")
            identity.melodies = readCounter (value);
        else if (name == "grooves")
            identity.grooves = readCounter (value);

        // CR LF is one line end, not two.
        start = end + (text.compare (end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return identity;
}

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

void Identity::load (const std::string& path)
{
    *this = fromText (readWholeFile (path).value_or (std::string()));
}

bool Identity::save (const std::string& path) const
{
    const auto folder = folderOf (path);
    if (! makeFolders (folder))
        return false;

    // The temporary file is created 0600 and unique: the key is never readable by others, not even
    // for a moment, and a stale or hostile file of the same name is never written through.
    std::mt19937_64 names { std::random_device {}() };
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        char suffix[17];
        std::snprintf (suffix, sizeof (suffix), "%016llx", (unsigned long long) names());
        temporary = folder + "/.identidad_temp" + suffix + ".txt";
        fd = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, fileMode);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    bool ok = writeAll (fd, toText());
    ok = ::fsync (fd) == 0 && ok;
    ok = ::close (fd) == 0 && ok;

    bool moved = false;
    for (int attempt = 0; ok && ! moved && attempt < moveAttempts; ++attempt)
    {
        moved = ::rename (temporary.c_str(), path.c_str()) == 0;
        if (! moved && attempt + 1 < moveAttempts)
            ::usleep (moveRetryMicroseconds);
    }
    if (! moved)
    {
        ::unlink (temporary.c_str());
        return false;
    }

    ::chmod (folder.c_str(), folderMode);
    ::chmod (path.c_str(), fileMode);
    return true;
}

std::shared_ptr<void> Identity::lockFile (const std::string& path)
{
    makeFolders (folderOf (path));
    const auto lockPath = folderOf (path) + "/.identidad.lock";
    const int fd = ::open (lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, fileMode);
    if (fd < 0)
        return nullptr; // without a lock file the copy still works, as it would without the lock
    while (::flock (fd, LOCK_EX) != 0 && errno == EINTR) {}
    // Closing the descriptor releases the lock.
    return std::shared_ptr<void> (nullptr, [fd] (void*) { ::close (fd); });
}

void Identity::mergeFromFile (const std::string& path, bool adoptKey)
{
    const auto text = readWholeFile (path);
    if (! text)
        return;
    const auto onDisk = fromText (*text);
    if (adoptKey && ! hasKey && onDisk.hasKey)
    {
        key = onDisk.key;
        hasKey = true;
    }
    sounds = std::max (sounds, onDisk.sounds);
    melodies = std::max (melodies, onDisk.melodies);
    grooves = std::max (grooves, onDisk.grooves);
}

Identity::Taken Identity::takeCounters (const std::string& path, bool melody)
{
    const auto lock = lockFile (path);
    mergeFromFile (path, false);

    Taken taken { sounds, melodies };
    ++sounds;
    if (melody)
        ++melodies;
    taken.saved = save (path);
    return taken;
}
