#include "SoundLibrary.h"

#include "LibrarySchema.h"
#include "Sqlite.h"

#include "seed/UserFolders.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <cstdio>
#include <thread>
#include <unistd.h>
#include <variant>

namespace kivo
{

namespace
{

namespace fs = std::filesystem;

constexpr mode_t fileMode = 0600;
constexpr auto walRetryPause = std::chrono::milliseconds (5);

// The order of the columns is the order `bindRecord` and `readRecord` use.
constexpr const char* columns = "code, parent, kind, origin, sound_counter, melody_counter, category, style, "
                                "character, root, scale, tempo, patch, melody, kit_code, kit_seed, "
                                "kit_brightness, kit_style, kit_version, key_check, loudness_lufs, "
                                "true_peak_dbtp, made_at, starred, note";
// A list leaves out the patch and melody text: kilobytes a row that no line shows.
constexpr const char* listColumns = "code, parent, kind, origin, sound_counter, melody_counter, category, style, "
                                    "character, root, scale, tempo, '', '', kit_code, kit_seed, "
                                    "kit_brightness, kit_style, kit_version, key_check, loudness_lufs, "
                                    "true_peak_dbtp, made_at, starred, note";

void bindRecord (sqlite::Statement& statement, const SoundRecord& r)
{
    int i = 0;
    statement.bind (++i, r.code);
    statement.bind (++i, r.parent);
    statement.bind (++i, std::string_view (kindName (r.kind)));
    statement.bind (++i, std::string_view (originName (r.origin)));
    statement.bind (++i, r.soundCounter);
    statement.bind (++i, r.melodyCounter);
    statement.bind (++i, (std::int64_t) r.category);
    statement.bind (++i, (std::int64_t) r.style);
    statement.bind (++i, (std::int64_t) r.character);
    statement.bind (++i, (std::int64_t) r.root);
    statement.bind (++i, r.scale);
    statement.bind (++i, (double) r.tempo);
    statement.bind (++i, r.patchText);
    statement.bind (++i, r.melodyText);
    statement.bind (++i, r.kit.kitCode);
    // SQLite integers are signed: the seed keeps its 64 bits as their two's complement.
    statement.bind (++i, (std::int64_t) r.kit.kitSeed);
    statement.bind (++i, (double) r.kit.kitBright);
    statement.bind (++i, (std::int64_t) r.kit.kitStyle);
    statement.bind (++i, (std::int64_t) r.kit.kitVer);
    statement.bind (++i, r.keyCheck);
    statement.bind (++i, r.loudnessLufs);
    statement.bind (++i, r.truePeakDbtp);
    statement.bind (++i, r.time);
    statement.bind (++i, (std::int64_t) (r.starred ? 1 : 0));
    statement.bind (++i, r.note);
}

/** A REAL column as a float: a damaged row may hold any double, and one beyond the float range has no
    float. What is no number stays so, for the reader of the row to replace. */
float floatColumn (double value)
{
    constexpr double largest = std::numeric_limits<float>::max();
    return std::isfinite (value) ? (float) std::clamp (value, -largest, largest) : (float) value;
}

/** An INTEGER column as an int, the nearest there is: a number beyond the range means "very large",
    not whatever its low bits say. */
int intColumn (std::int64_t value)
{
    return (int) std::clamp<std::int64_t> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

SoundRecord readRecord (const sqlite::Statement& row)
{
    SoundRecord r;
    int i = 0;
    r.code = row.text (i++);
    r.parent = row.text (i++);
    r.kind = kindFromName (row.text (i++)).value_or (SoundStep::newSound);
    r.origin = originFromName (row.text (i++)).value_or (SoundOrigin::tool);
    r.soundCounter = row.integer (i++);
    r.melodyCounter = row.integer (i++);
    r.category = intColumn (row.integer (i++));
    r.style = intColumn (row.integer (i++));
    r.character = intColumn (row.integer (i++));
    r.root = intColumn (row.integer (i++));
    r.scale = row.text (i++);
    r.tempo = floatColumn (row.real (i++));
    r.patchText = row.text (i++);
    r.melodyText = row.text (i++);
    r.kit.kitCode = row.text (i++);
    r.kit.kitSeed = (std::uint64_t) row.integer (i++);
    r.kit.kitBright = floatColumn (row.real (i++));
    r.kit.kitStyle = intColumn (row.integer (i++));
    r.kit.kitVer = intColumn (row.integer (i++));
    r.keyCheck = row.text (i++);
    r.loudnessLufs = row.optionalReal (i++);
    r.truePeakDbtp = row.optionalReal (i++);
    r.time = row.text (i++);
    r.starred = row.integer (i++) != 0;
    r.note = row.text (i++);
    return r;
}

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

LibraryStatus SoundLibrary::record (const SoundRecord& sound) noexcept
{
    return record (std::vector<SoundRecord> { sound });
}

LibraryStatus SoundLibrary::record (const std::vector<SoundRecord>& sounds) noexcept
{
    try
    {
        if (auto status = ensureWritable(); ! status.ok())
            return status;
        static const std::string sql = std::string ("INSERT INTO sounds (") + columns + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                                       "?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, "
                                       "?24, ?25) ON CONFLICT (code) DO NOTHING";
        // The write lock is taken first, so that the busy timeout is one wait for the whole group.
        if (const int result = sqlite::execute (db, "BEGIN IMMEDIATE"); result != SQLITE_OK)
            return failure (result, "record a sound in");
        const auto fail = [this] (int result)
        {
            sqlite::execute (db, "ROLLBACK");
            return failure (result, "record a sound in");
        };
        sqlite::Statement insert (db, sql);
        if (insert.prepared() != SQLITE_OK)
            return fail (insert.prepared());
        sqlite::Statement held (db, "SELECT key_check, patch, melody, kit_code FROM sounds WHERE code = ?1");
        if (held.prepared() != SQLITE_OK)
            return fail (held.prepared());
        LibraryStatus status;
        for (const auto& sound : sounds)
        {
            bindRecord (insert, sound);
            if (const int result = insert.step(); result != SQLITE_DONE)
                return fail (result);
            insert.reset();
            if (sqlite3_changes (db) > 0)
                continue;

            // The code was there already: the same sound recorded again is no news, another one is.
            held.reset();
            held.bind (1, sound.code);
            const int result = held.step();
            if (result != SQLITE_ROW)
                return fail (result == SQLITE_DONE ? SQLITE_ERROR : result);
            const bool same = held.text (0) == sound.keyCheck && held.text (1) == sound.patchText
                              && held.text (2) == sound.melodyText && held.text (3) == sound.kit.kitCode;
            if (! same && status.ok())
                status = { LibraryState::taken, "the sound library '" + path.string() + "' holds another sound under the code "
                                                    + sound.code + " already: the new one was not recorded" };
        }
        if (const int result = sqlite::execute (db, "COMMIT"); result != SQLITE_OK)
            return fail (result);
        return status;
    }
    catch (const std::exception& e)
    {
        return { LibraryState::unavailable, "cannot record a sound in the sound library '" + path.string() + "': " + e.what() };
    }
}

std::vector<SoundRecord> SoundLibrary::readRows (sqlite::Statement& query) const
{
    std::vector<SoundRecord> sounds;
    int result;
    while ((result = query.step()) == SQLITE_ROW)
        sounds.push_back (readRecord (query));
    if (result != SQLITE_DONE)
        throw LibraryError (failure (result, "read"));
    return sounds;
}

std::vector<SoundRecord> SoundLibrary::all() const
{
    if (readStatus.state == LibraryState::absent)
        return {};
    if (! readStatus.ok())
        throw LibraryError (readStatus);
    sqlite::Statement query (db, std::string ("SELECT ") + columns + " FROM sounds ORDER BY id");
    if (query.prepared() != SQLITE_OK)
        throw LibraryError (failure (query.prepared(), "read"));
    return readRows (query);
}

bool SoundLibrary::remove (std::string_view code)
{
    if (readStatus.state == LibraryState::absent)
        return false;
    if (auto status = ensureWritable(); ! status.ok())
        throw LibraryError (status);
    sqlite::Statement statement (db, "DELETE FROM sounds WHERE code = ?1");
    if (statement.prepared() != SQLITE_OK)
        throw LibraryError (failure (statement.prepared(), "change"));
    statement.bind (1, code);
    if (const int result = statement.step(); result != SQLITE_DONE)
        throw LibraryError (failure (result, "change"));
    return sqlite3_changes (db) > 0;
}

std::optional<SoundRecord> SoundLibrary::find (std::string_view code) const
{
    if (readStatus.state == LibraryState::absent)
        return std::nullopt;
    if (! readStatus.ok())
        throw LibraryError (readStatus);

    sqlite::Statement query (db, std::string ("SELECT ") + columns + " FROM sounds WHERE code = ?1");
    if (query.prepared() != SQLITE_OK)
        throw LibraryError (failure (query.prepared(), "read"));
    query.bind (1, code);
    const int result = query.step();
    if (result == SQLITE_ROW)
        return readRecord (query);
    if (result != SQLITE_DONE)
        throw LibraryError (failure (result, "read"));
    return std::nullopt;
}

std::vector<SoundRecord> SoundLibrary::history (const HistoryFilter& filter) const
{
    if (readStatus.state == LibraryState::absent)
        return {};
    if (! readStatus.ok())
        throw LibraryError (readStatus);

    // Only the conditions given enter the query, so that the time index (or the starred one) serves it.
    std::string sql = std::string ("SELECT ") + listColumns + " FROM sounds";
    std::vector<std::variant<std::int64_t, std::string>> values;
    const auto condition = [&] (const char* test, std::variant<std::int64_t, std::string> value)
    {
        sql += values.empty() ? " WHERE " : " AND ";
        sql += test;
        values.push_back (std::move (value));
        sql += " ?" + std::to_string (values.size());
    };
    if (filter.category)
        condition ("category =", (std::int64_t) *filter.category);
    if (filter.style)
        condition ("style =", (std::int64_t) *filter.style);
    if (filter.character)
        condition ("character =", (std::int64_t) *filter.character);
    if (filter.origin)
        condition ("origin =", std::string (originName (*filter.origin)));
    if (filter.starredOnly)
        sql += values.empty() ? " WHERE starred = 1" : " AND starred = 1";
    if (! filter.since.empty())
        condition ("made_at >=", filter.since);
    sql += " ORDER BY made_at DESC, id DESC";
    if (filter.limit > 0)
        sql += " LIMIT " + std::to_string (filter.limit);

    sqlite::Statement query (db, sql);
    if (query.prepared() != SQLITE_OK)
        throw LibraryError (failure (query.prepared(), "read"));
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        if (const auto* number = std::get_if<std::int64_t> (&values[i]))
            query.bind ((int) i + 1, *number);
        else
            query.bind ((int) i + 1, std::get<std::string> (values[i]));
    }

    return readRows (query);
}

std::optional<std::int64_t> SoundLibrary::highestSoundCounter (std::string_view keyCheck) const
{
    if (readStatus.state == LibraryState::absent)
        return std::nullopt;
    if (! readStatus.ok())
        throw LibraryError (readStatus);

    sqlite::Statement query (db, "SELECT sound_counter FROM sounds WHERE key_check = ?1 ORDER BY sound_counter DESC LIMIT 1");
    if (query.prepared() != SQLITE_OK)
        throw LibraryError (failure (query.prepared(), "read"));
    query.bind (1, keyCheck);
    const int result = query.step();
    if (result == SQLITE_ROW)
        return query.integer (0);
    if (result != SQLITE_DONE)
        throw LibraryError (failure (result, "read"));
    return std::nullopt;
}

bool SoundLibrary::update (const char* sql, std::string_view code, const std::variant<std::int64_t, std::string_view>& value)
{
    if (readStatus.state == LibraryState::absent)
        return false;
    if (auto status = ensureWritable(); ! status.ok())
        throw LibraryError (status);

    sqlite::Statement statement (db, sql);
    if (statement.prepared() != SQLITE_OK)
        throw LibraryError (failure (statement.prepared(), "change"));
    statement.bind (1, code);
    if (const auto* number = std::get_if<std::int64_t> (&value))
        statement.bind (2, *number);
    else
        statement.bind (2, std::get<std::string_view> (value));
    if (const int result = statement.step(); result != SQLITE_DONE)
        throw LibraryError (failure (result, "change"));
    return sqlite3_changes (db) > 0;
}

bool SoundLibrary::setStarred (std::string_view code, bool starred)
{
    return update ("UPDATE sounds SET starred = ?2 WHERE code = ?1", code, (std::int64_t) (starred ? 1 : 0));
}

bool SoundLibrary::setNote (std::string_view code, std::string_view note)
{
    return update ("UPDATE sounds SET note = ?2 WHERE code = ?1", code, note);
}

LibraryStatus recordSound (const SoundRecord& sound, const fs::path& file, std::chrono::milliseconds busyTimeout) noexcept
{
    try
    {
        SoundLibrary library (file, SoundLibrary::Access::write, busyTimeout);
        return library.record (sound);
    }
    catch (const std::exception& e)
    {
        return { LibraryState::unavailable, std::string ("cannot record a sound in the sound library: ") + e.what() };
    }
}

std::int64_t firstUnrecordedCounter (const UserKey& key, const fs::path& file, std::chrono::milliseconds busyTimeout) noexcept
{
    try
    {
        const SoundLibrary library (file, SoundLibrary::Access::read, busyTimeout);
        const auto highest = library.highestSoundCounter (keyCheckOf (key));
        if (! highest || *highest < 0)
            return 0;
        return *highest == std::numeric_limits<std::int64_t>::max() ? *highest : *highest + 1;
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

} // namespace kivo
