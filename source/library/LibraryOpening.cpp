#include "SoundLibrary.h"

#include "LibrarySchema.h"
#include "Sqlite.h"

#include "seed/UserFolders.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

// Where the library lives, how it is opened (read as it stands where nothing can be written beside
// it), which layouts this program reads and writes, and how SQLite's failures read to the user.
namespace kivo
{

namespace
{

namespace fs = std::filesystem;

constexpr mode_t fileMode = 0600;
constexpr auto walRetryPause = std::chrono::milliseconds (5);

LibraryStatus systemFailure (int error, const fs::path& path)
{
    const auto state = error == EACCES || error == EPERM || error == EROFS ? LibraryState::readOnly
                     : error == ENOSPC || error == EDQUOT                  ? LibraryState::full
                                                                           : LibraryState::unavailable;
    return { state, "cannot create the sound library '" + path.string() + "': " + std::strerror (error) };
}

/** Switches to the write-ahead log, which lets readers go on while one process writes. The switch needs
    the file to itself for a moment, so a library that many processes open at once for the first time
    sees it busy: retry until the busy timeout is spent. */
int useWriteAheadLog (sqlite3* db, std::chrono::milliseconds busyTimeout)
{
    const auto deadline = std::chrono::steady_clock::now() + busyTimeout;
    for (;;)
    {
        sqlite::Statement mode (db, "PRAGMA journal_mode = WAL");
        int result = mode.prepared();
        if (result == SQLITE_OK)
        {
            result = mode.step();
            if (result == SQLITE_ROW)
                return mode.text (0) == "wal" ? SQLITE_OK : SQLITE_READONLY;
        }
        if ((result & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
            return result;
        std::this_thread::sleep_for (walRetryPause);
    }
}

/** Below this much free room a read could not make the files SQLite keeps beside the library while it
    is open (a 32 KiB index and a log), and would leave them half made. */
constexpr std::uint64_t leastRoomToOpen = 1 << 20;

/** Why a connection could not make its files beside the library (a read-only folder, a full disk), as
    SQLite's code for it; SQLITE_OK when it could. Root passes any permission check, but not a read-only
    file system. */
int whyNotWritableBeside (const fs::path& file)
{
    const auto folder = file.has_parent_path() ? file.parent_path() : fs::path (".");
    if (::access (folder.c_str(), W_OK) != 0)
        return SQLITE_READONLY;
    struct statvfs disk {};
    if (::statvfs (folder.c_str(), &disk) == 0 && (std::uint64_t) disk.f_bavail * disk.f_frsize < leastRoomToOpen)
        return SQLITE_FULL;
    return SQLITE_OK;
}

/** The library as an SQLite URI that reads the file as it stands, creating and locking nothing: for a
    library no program can change now, since its folder or its disk cannot be written. Sounds still in
    the write-ahead log (a writer stopped before they reached the file) are read through it instead,
    which needs the log and its index to be there already. */
std::string readAsItStands (const fs::path& file)
{
    std::error_code error;
    const auto log = fs::path (file.string() + "-wal"), index = fs::path (file.string() + "-shm");
    const bool logged = fs::file_size (log, error) > 0 && ! error && fs::exists (index, error);
    std::string uri = "file:";
    for (const char c : fs::absolute (file).string())
    {
        if (c == '%' || c == '?' || c == '#')
        {
            char escape[4];
            std::snprintf (escape, sizeof (escape), "%%%02X", (unsigned) (unsigned char) c);
            uri += escape;
        }
        else
            uri += c;
    }
    return uri + (logged ? "?mode=ro" : "?immutable=1");
}

} // namespace

fs::path SoundLibrary::defaultFile()
{
    return userFolder ("XDG_DATA_HOME", ".local/share") / "Kivo/Synth/sounds.db";
}

SoundLibrary::SoundLibrary (fs::path file, Access access, std::chrono::milliseconds busyTimeout)
    : path (std::move (file))
{
    try
    {
        open (access, busyTimeout);
    }
    catch (const std::exception& e)
    {
        readStatus = writeStatus = { LibraryState::unavailable, "cannot open the sound library '" + path.string() + "': " + e.what() };
    }
}

SoundLibrary::~SoundLibrary() { sqlite3_close_v2 (db); }

LibraryStatus SoundLibrary::failure (int result, const char* doing) const
{
    std::string why;
    auto state = LibraryState::unavailable;
    switch (result & 0xff)
    {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            state = LibraryState::busy;
            why = "another program kept it locked";
            break;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            state = LibraryState::readOnly;
            why = "it cannot be written";
            break;
        case SQLITE_FULL:
            state = LibraryState::full;
            why = "the disk is full";
            break;
        case SQLITE_IOERR:
            // SQLite reports a file it could not grow as an I/O error: the system's own reason tells.
            if (db != nullptr && (sqlite3_system_errno (db) == ENOSPC || sqlite3_system_errno (db) == EDQUOT))
            {
                state = LibraryState::full;
                why = "the disk is full";
            }
            else
                why = db != nullptr && sqlite3_errcode (db) == result ? sqlite3_errmsg (db) : sqlite3_errstr (result);
            break;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            state = LibraryState::damaged;
            why = "the file is damaged or not a database (it is kept as it is)";
            break;
        default:
            why = db != nullptr && sqlite3_errcode (db) == result ? sqlite3_errmsg (db) : sqlite3_errstr (result);
            break;
    }
    return { state, std::string ("cannot ") + doing + " the sound library '" + path.string() + "': " + why };
}

void SoundLibrary::open (Access access, std::chrono::milliseconds busyTimeout)
{
    const bool writing = access == Access::write;
    if (writing)
    {
        if (const int error = makePrivateFolders (path.parent_path()); error != 0)
        {
            readStatus = writeStatus = systemFailure (error, path);
            return;
        }
        // Created here, before SQLite opens it, so that the file and the journals SQLite makes beside it
        // (with the file's mode) are private from the first byte.
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fileMode);
        if (fd >= 0)
            ::close (fd);
        else if (errno != EEXIST)
        {
            readStatus = writeStatus = systemFailure (errno, path);
            return;
        }
    }
    else
    {
        std::error_code error;
        if (! fs::exists (path, error))
        {
            readStatus = { LibraryState::absent, {} };
            writeStatus = { LibraryState::readOnly, "the sound library '" + path.string() + "' was opened for reading" };
            return;
        }
        writeStatus = { LibraryState::readOnly, "the sound library '" + path.string() + "' was opened for reading" };
    }

    // Where nothing can be written beside the library it is read as it stands: an ordinary open would
    // fail to make its index file there, or leave it behind half made on a full disk.
    const int notWritable = whyNotWritableBeside (path);
    const bool asItStands = notWritable != SQLITE_OK;
    const auto name = asItStands ? readAsItStands (path) : path.string();
    const int flags = asItStands ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI : SQLITE_OPEN_READWRITE;
    if (const int result = sqlite3_open_v2 (name.c_str(), &db, flags, nullptr); result != SQLITE_OK)
    {
        readStatus = writeStatus = failure (result, "open");
        return;
    }
    sqlite3_extended_result_codes (db, 1);
    sqlite3_busy_timeout (db, (int) busyTimeout.count());
    const bool canWrite = writing && ! asItStands && sqlite3_db_readonly (db, "main") == 0;
    if (writing && ! canWrite)
        writeStatus = failure (asItStands ? notWritable : SQLITE_READONLY, "write");

    // One read transaction: another process may be laying out a new library at this moment, and the
    // three figures must come from one state of the file.
    int result = sqlite::execute (db, "BEGIN");
    const auto application = result == SQLITE_OK ? sqlite::queryInteger (db, "PRAGMA application_id", result).value_or (0) : 0;
    const auto version = result == SQLITE_OK ? (int) sqlite::queryInteger (db, "PRAGMA user_version", result).value_or (0) : 0;
    const auto tables = result == SQLITE_OK ? sqlite::queryInteger (db, "SELECT count(*) FROM sqlite_schema", result).value_or (0) : 0;
    sqlite::execute (db, result == SQLITE_OK ? "COMMIT" : "ROLLBACK");
    if (result != SQLITE_OK)
    {
        readStatus = writeStatus = failure (result, "open");
        return;
    }

    const bool ours = application == librarySchema::applicationId || (application == 0 && version == 0 && tables == 0);
    if (! ours)
    {
        readStatus = writeStatus = { LibraryState::damaged, "'" + path.string() + "' is not a Kivo sound library; it is left as it is" };
        return;
    }

    if (version > librarySchema::currentVersion)
    {
        const int readable = librarySchema::readableBy (db, version, result);
        const std::string layouts = " (layout " + std::to_string (version) + "; this Kivo knows layouts up to "
                                  + std::to_string (librarySchema::currentVersion) + ")";
        writeStatus = { LibraryState::newer, "the sound library '" + path.string() + "' was written by a newer Kivo" + layouts
                                             + ": it is read, never written" };
        if (result != SQLITE_OK || readable > librarySchema::currentVersion)
            readStatus = writeStatus = { LibraryState::newer, "the sound library '" + path.string() + "' needs a newer Kivo" + layouts
                                                               + ": it is left as it is" };
        else
            sqlite::execute (db, "PRAGMA query_only = 1");
        return;
    }

    if (! canWrite)
    {
        // A library this program could bring up to date but may not write reads as what it holds.
        if (version < librarySchema::currentVersion)
            readStatus = { LibraryState::absent, {} };
        return;
    }

    if (version < librarySchema::currentVersion)
    {
        if (result = useWriteAheadLog (db, busyTimeout); result != SQLITE_OK)
        {
            readStatus = writeStatus = failure (result, "set up");
            return;
        }
        // Another process may be doing the same: the layout is read again under the write lock.
        result = sqlite::execute (db, "BEGIN IMMEDIATE");
        if (result == SQLITE_OK)
        {
            const auto now = (int) sqlite::queryInteger (db, "PRAGMA user_version", result).value_or (0);
            if (result == SQLITE_OK && now < librarySchema::currentVersion)
                result = librarySchema::migrate (db, now);
            result = result == SQLITE_OK ? sqlite::execute (db, "COMMIT") : result;
            if (result != SQLITE_OK)
                sqlite::execute (db, "ROLLBACK");
        }
        if (result != SQLITE_OK)
        {
            readStatus = writeStatus = failure (result, "set up");
            return;
        }
    }
    // In write-ahead mode a commit that reaches the log is safe from a crash of the program; only a
    // power cut may lose the last sounds, never the file.
    sqlite::execute (db, "PRAGMA synchronous = NORMAL");
}

LibraryStatus SoundLibrary::ensureWritable() const
{
    if (! writeStatus.ok())
        return writeStatus;
    return readStatus;
}

} // namespace kivo
