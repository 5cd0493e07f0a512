/*
 * Reads and edits the sound library over one open connection (`db`). Every read first checks
 * `readStatus`: `absent` gives an empty answer, and any other failure throws it. Every write first
 * asks `ensureWritable`. `record` writes a group of sounds in one immediate transaction and only
 * reports a conflicting code. `find`, `history`, `all` and `highestSoundCounter` step prepared
 * statements, mostly through `readRows`. `recordSound` and `firstUnrecordedCounter` open a
 * short-lived connection of their own and turn every exception into a status or 0.
 */
#include "SoundLibrary.h"

#include "SoundRows.h"
#include "SqlConditions.h"
#include "Sqlite.h"

#include <sqlite3.h>

#include <limits>
#include <variant>

// The library's reads and edits; opening it is in LibraryOpening.cpp.
namespace kivo
{

namespace fs = std::filesystem;

LibraryStatus SoundLibrary::record (const SoundRecord& sound) noexcept
{
    return record (std::vector<SoundRecord> { sound });
}

// Positional parameters ?1 to ?25 follow the order of `soundRows::columns`, which
// `soundRows::bind` fills; the text is built once per process.
LibraryStatus SoundLibrary::record (const std::vector<SoundRecord>& sounds) noexcept
{
    try
    {
        if (auto status = ensureWritable(); ! status.ok())
            return status;
        static const std::string sql = std::string ("INSERT INTO sounds (") + soundRows::columns + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                                       "?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, "
                                       "?24, ?25) ON CONFLICT (code) DO NOTHING";
        // The write lock is taken first, so that the busy timeout is one wait for the whole group.
        if (const int result = sqlite::execute (db, "BEGIN IMMEDIATE"); result != SQLITE_OK)
            return failure (result, "record a sound in");
        // Every failure after BEGIN goes through here, so no early return leaves the transaction
        // open and nothing of the group is kept.
        const auto fail = [this] (int result)
        {
            sqlite::execute (db, "ROLLBACK");
            return failure (result, "record a sound in");
        };
        sqlite::Statement insert (db, sql);
        if (insert.prepared() != SQLITE_OK)
            return fail (insert.prepared());
        // Prepared once outside the loop and reset per sound; it fetches what identifies the row
        // that already holds a code.
        sqlite::Statement held (db, "SELECT key_check, patch, melody, kit_code FROM sounds WHERE code = ?1");
        if (held.prepared() != SQLITE_OK)
            return fail (held.prepared());
        LibraryStatus status;
        for (const auto& sound : sounds)
        {
            soundRows::bind (insert, sound);
            if (const int result = insert.step(); result != SQLITE_DONE)
                return fail (result);
            insert.reset();
            // No changed row means ON CONFLICT skipped the insert: the code is already there, from
            // an earlier run or from earlier in this same group.
            if (sqlite3_changes (db) > 0)
                continue;

            // The code was there already: the same sound recorded again is no news, another one is.
            held.reset();
            held.bind (1, sound.code);
            const int result = held.step();
            if (result != SQLITE_ROW)
                return fail (result == SQLITE_DONE ? SQLITE_ERROR : result);
            // Equal key check, patch, melody and kit code mean a repeat of the same sound, which
            // stays `ok`.
            const bool same = held.text (0) == sound.keyCheck && held.text (1) == sound.patchText
                              && held.text (2) == sound.melodyText && held.text (3) == sound.kit.kitCode;
            // Only the first clash is reported: with three sounds where the second and third
            // clash, the message names the second's code, yet the rest still commit.
            if (! same && status.ok())
                status = { LibraryState::taken, "the sound library '" + path.string() + "' holds another sound under the code "
                                                    + sound.code + " already: the new one was not recorded" };
        }
        // A failed COMMIT rolls back too, so `taken` is never returned for a group that was not
        // written.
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
    // Stops at the first result other than ROW; any result other than DONE then throws, discarding
    // the rows read so far.
    while ((result = query.step()) == SQLITE_ROW)
        sounds.push_back (soundRows::read (query));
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
    // Ordered by id, so rows come in insertion order.
    sqlite::Statement query (db, std::string ("SELECT ") + soundRows::columns + " FROM sounds ORDER BY id");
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
    // Counts only this DELETE: 0 means no row had the code.
    return sqlite3_changes (db) > 0;
}

std::optional<SoundRecord> SoundLibrary::find (std::string_view code) const
{
    if (readStatus.state == LibraryState::absent)
        return std::nullopt;
    if (! readStatus.ok())
        throw LibraryError (readStatus);

    sqlite::Statement query (db, std::string ("SELECT ") + soundRows::columns + " FROM sounds WHERE code = ?1");
    if (query.prepared() != SQLITE_OK)
        throw LibraryError (failure (query.prepared(), "read"));
    query.bind (1, code);
    const int result = query.step();
    if (result == SQLITE_ROW)
        return soundRows::read (query);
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
    std::string sql = std::string ("SELECT ") + soundRows::listColumns + " FROM sounds";
    SqlConditions conditions;
    conditions.addFilter (sql, filter);
    sql += " ORDER BY made_at DESC, id DESC";
    // A limit of 0 or below adds no LIMIT, so every matching row is listed.
    if (filter.limit > 0)
        sql += " LIMIT " + std::to_string (filter.limit);

    sqlite::Statement query (db, sql);
    if (query.prepared() != SQLITE_OK)
        throw LibraryError (failure (query.prepared(), "read"));
    conditions.bind (query);

    return readRows (query);
}

std::optional<std::int64_t> SoundLibrary::highestSoundCounter (std::string_view keyCheck) const
{
    if (readStatus.state == LibraryState::absent)
        return std::nullopt;
    if (! readStatus.ok())
        throw LibraryError (readStatus);

    // Only the highest counter is fetched (LIMIT 1), so no row means none of this key's sounds are
    // held.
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

// `sql` must take the code as ?1 and the new value as ?2; the variant picks the integer or the
// text binding.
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
        // A write connection may create the file and bring its layout up to date before the row
        // goes in; it closes when `library` leaves scope.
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
        // No library, no rows of the key, or a negative counter all leave the identity's own
        // counters to decide.
        if (! highest || *highest < 0)
            return 0;
        // Adds one without overflowing: 41 gives 42, and the largest int64 stays as it is.
        return *highest == std::numeric_limits<std::int64_t>::max() ? *highest : *highest + 1;
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

} // namespace kivo
