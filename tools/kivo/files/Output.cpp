#include "Output.h"

#include "kivo/cli/Commands.h"

#include "patterns/FileOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kivo::tool
{

namespace fs = std::filesystem;

namespace
{

constexpr const char* stagingPattern = ".kivo-partial-XXXXXX";
constexpr std::string_view stagingPrefix = ".kivo-partial-";

/** Removes the staging folders that runs killed mid-write left in `folder`. A live run holds a lock on
    its staging folder, which the system drops when the run dies, so only the abandoned ones are taken:
    each is locked first. Once per folder and run: a batch opens the folder again for each sound. */
void clearAbandonedStaging (const fs::path& folder)
{
    static std::mutex lock;
    static std::set<fs::path> cleared;
    {
        const std::scoped_lock guard (lock);
        if (! cleared.insert (fs::absolute (folder).lexically_normal()).second)
            return;
    }
    std::error_code error;
    for (const auto& item : fs::directory_iterator (folder, error))
    {
        const auto name = item.path().filename().string();
        if (! name.starts_with (stagingPrefix) || ! item.is_directory (error) || item.is_symlink (error))
            continue;
        const int fd = ::open (item.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
            fs::remove_all (item.path(), error);
        ::close (fd);
    }
}

std::string quoted (const fs::path& path) { return "'" + path.string() + "'"; }

std::string reason() { return std::strerror (errno); }

mode_t creationMode()
{
    // The staging folder is made private by mkdtemp; the finished folder gets the user's usual mode.
    const mode_t mask = ::umask (0);
    ::umask (mask);
    return 0777 & ~mask;
}

} // namespace

OutputFolder::OutputFolder (const fs::path& chosen) : folder (chosen.empty() ? fs::path (".") : chosen)
{
    std::vector<fs::path> missing;
    for (auto p = fs::absolute (folder); ! p.empty(); p = p.parent_path())
    {
        std::error_code error;
        if (fs::exists (fs::symlink_status (p, error)) || p == p.parent_path())
            break;
        missing.insert (missing.begin(), p);
    }
    const auto fail = [this] (const std::string& message)
    {
        removeCreated();
        return ioError (message);
    };
    for (const auto& p : missing)
    {
        if (::mkdir (p.c_str(), creationMode()) != 0)
            throw fail ("cannot create the folder " + quoted (p) + ": " + reason());
        created.push_back (p);
    }

    std::string pattern = (folder / stagingPattern).string();
    if (::mkdtemp (pattern.data()) == nullptr)
        throw fail ("cannot write into " + quoted (folder) + ": " + reason());
    staging = pattern;
    ::chmod (staging.c_str(), creationMode());
    // Held while this run may write into the staging folder: it tells a live run's folder from one a
    // killed run left behind.
    stagingLock = ::open (staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (stagingLock >= 0)
        ::flock (stagingLock, LOCK_EX | LOCK_NB);
    clearAbandonedStaging (folder);
}

OutputFolder::~OutputFolder()
{
    std::error_code ignored;
    fs::remove_all (staging, ignored);
    if (stagingLock >= 0)
        ::close (stagingLock);
    if (! committed)
        removeCreated();
}

void OutputFolder::removeCreated()
{
    for (auto p = created.rbegin(); p != created.rend(); ++p)
        ::rmdir (p->c_str()); // only ever removes a folder that is still empty
}

void OutputFolder::stage (const OutputFiles& files)
{
    for (const auto& file : files)
    {
        const auto path = staging / file.name;
        if (path.has_parent_path() && path.parent_path() != staging && ! fs::is_directory (path.parent_path())
            && ::mkdir (path.parent_path().c_str(), creationMode()) != 0)
            throw ioError ("cannot create the folder " + quoted (path.parent_path()) + ": " + reason());
        if (! writeFile (path.string(), file.bytes))
            throw ioError ("cannot write " + quoted (folder / file.name) + ": " + reason());
    }
}

fs::path OutputFolder::commitFolder (const std::string& name, const OutputFiles& files, Existing existing)
{
    stage (files);
    const auto destination = folder / name;
    if (::renameat2 (AT_FDCWD, staging.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
    {
        committed = true;
        return destination;
    }
    if (errno != EEXIST)
        throw ioError ("cannot create " + quoted (destination) + ": " + reason());
    if (existing == Existing::refuse)
        throw ioError (quoted (destination) + " already exists; move it away first");

    struct stat info {};
    if (::lstat (destination.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
        throw ioError (quoted (destination) + " is not a folder, and is left as it is");
    // One step: the new folder is in place and the old one sits where the staging folder was, which
    // is removed with it. A run killed now leaves it there, to be cleared as abandoned staging.
    if (::renameat2 (AT_FDCWD, staging.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) != 0)
        throw ioError ("cannot replace " + quoted (destination) + ": " + reason());
    committed = true;
    return destination;
}

void OutputFolder::commitFiles (const OutputFiles& files)
{
    // A rename replaces whatever has the name: a device, a pipe or a link would be lost, not written to.
    for (const auto& file : files)
    {
        const auto destination = folder / file.name;
        struct stat info {};
        if (::lstat (destination.c_str(), &info) != 0)
            continue;
        if (S_ISDIR (info.st_mode))
            throw ioError ("cannot write " + quoted (destination) + ": it is a folder");
        if (! S_ISREG (info.st_mode))
            throw ioError ("cannot write " + quoted (destination) + ": it is not a regular file, and is left as it is");
    }
    stage (files);
    for (const auto& file : files)
    {
        const auto destination = folder / file.name;
        if (::rename ((staging / file.name).c_str(), destination.c_str()) != 0)
            throw ioError ("cannot write " + quoted (destination) + ": " + reason());
        committed = true;
    }
}

namespace
{

/** Writes into a device, a pipe or a standard stream as it is: such a file is never replaced. */
void writeInto (const fs::path& file, const std::vector<std::uint8_t>& bytes)
{
    const int fd = ::open (file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw ioError ("cannot write " + quoted (file) + ": " + reason());
    std::size_t done = 0;
    while (done < bytes.size())
    {
        const auto written = ::write (fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            const auto why = written < 0 && errno == ENOSPC ? std::string ("there is no space left on it") : reason();
            ::close (fd);
            throw ioError ("cannot write " + quoted (file) + ": " + why);
        }
        done += (std::size_t) written;
    }
    if (::close (fd) != 0 && errno != EINTR)
        throw ioError ("cannot write " + quoted (file) + ": " + reason());
}

} // namespace

void writeOutputFile (const fs::path& chosen, std::vector<std::uint8_t> bytes)
{
    if (! chosen.has_filename())
        throw usageError ("the output " + quoted (chosen) + " names a folder, not a file");
    auto file = chosen;
    struct stat info {};
    if (::stat (file.c_str(), &info) == 0)
    {
        if (S_ISDIR (info.st_mode))
            throw ioError ("cannot write " + quoted (chosen) + ": it is a folder");
        if (! S_ISREG (info.st_mode))
        {
            writeInto (file, bytes);
            return;
        }
        // A link to a file: the file it points to is replaced, and the link stays.
        std::error_code error;
        if (fs::is_symlink (file, error))
            if (const auto target = fs::canonical (file, error); ! error)
                file = target;
    }
    OutputFolder folder (file.parent_path());
    OutputFiles files;
    files.push_back ({ file.filename().string(), std::move (bytes) });
    folder.commitFiles (files);
}

} // namespace kivo::tool
