/*
 * Writes command output without leaving half-written files in place. OutputFolder creates the
 * missing folders of the chosen path, then stages files in a private temporary folder inside it.
 * commitFolder renames the whole staging folder to a new name; commitFiles moves each file into
 * the folder. The destructor deletes what is left of the staging folder and, unless something was
 * committed, removes the folders it created; writeOutputFile goes the same way for one file.
 */
#include "Output.h"

#include "Commands.h"
#include "patterns/FileOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kivo::tool
{

namespace fs = std::filesystem;

namespace
{

constexpr const char* stagingPattern = ".kivo-partial-XXXXXX";

std::string quoted (const fs::path& path) { return "'" + path.string() + "'"; }

std::string reason() { return std::strerror (errno); }

// umask has no read-only form, so the mask is set and restored at once. With a mask of 022 the
// result is 0755.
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
    // Walks up to the first ancestor that exists; symlink_status makes a dangling link count as
    // existing. Missing paths are kept outermost first, so for /a/b/c with only /a present, /a/b
    // is made before /a/b/c.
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
    // mkdtemp fills in the X's and creates the folder with owner-only access, which the chmod
    // below widens.
    if (::mkdtemp (pattern.data()) == nullptr)
        throw fail ("cannot write into " + quoted (folder) + ": " + reason());
    staging = pattern;
    ::chmod (staging.c_str(), creationMode());
}

OutputFolder::~OutputFolder()
{
    std::error_code ignored;
    fs::remove_all (staging, ignored);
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
        // Only the immediate parent of a staged file is created, so a name may hold at most one
        // level of subfolder.
        if (path.has_parent_path() && path.parent_path() != staging && ! fs::is_directory (path.parent_path())
            && ::mkdir (path.parent_path().c_str(), creationMode()) != 0)
            throw ioError ("cannot create the folder " + quoted (path.parent_path()) + ": " + reason());
        if (! writeFile (path.string(), file.bytes))
            throw ioError ("cannot write " + quoted (folder / file.name) + ": " + reason());
    }
}

fs::path OutputFolder::commitFolder (const std::string& name, const OutputFiles& files)
{
    stage (files);
    const auto destination = folder / name;
    // RENAME_NOREPLACE makes the move fail with EEXIST instead of replacing an existing entry at
    // the destination.
    if (::renameat2 (AT_FDCWD, staging.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0)
    {
        if (errno == EEXIST)
            throw ioError (quoted (destination) + " already exists; move it away first");
        throw ioError ("cannot create " + quoted (destination) + ": " + reason());
    }
    committed = true;
    return destination;
}

void OutputFolder::commitFiles (const OutputFiles& files)
{
    stage (files);
    for (const auto& file : files)
    {
        const auto destination = folder / file.name;
        // All destinations are checked before any file moves, so a folder in the way stops the
        // commit before anything lands.
        if (fs::is_directory (destination))
            throw ioError ("cannot write " + quoted (destination) + ": it is a folder");
    }
    for (const auto& file : files)
    {
        const auto destination = folder / file.name;
        if (::rename ((staging / file.name).c_str(), destination.c_str()) != 0)
            throw ioError ("cannot write " + quoted (destination) + ": " + reason());
        // Set after the first successful move, so the created folders are kept even if a later
        // rename fails.
        committed = true;
    }
}

void writeOutputFile (const fs::path& file, std::vector<std::uint8_t> bytes)
{
    // A path like "out/" has no file name and is refused before any folder is created.
    if (! file.has_filename())
        throw usageError ("the output " + quoted (file) + " names a folder, not a file");
    OutputFolder folder (file.parent_path());
    OutputFiles files;
    files.push_back ({ file.filename().string(), std::move (bytes) });
    folder.commitFiles (files);
}

} // namespace kivo::tool
