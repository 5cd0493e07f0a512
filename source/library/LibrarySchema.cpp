#include "LibrarySchema.h"

#include "Sqlite.h"

#include <sqlite3.h>

#include <string>

namespace kivo::librarySchema
{

int readableBy (sqlite3* db, int version, int& result)
{
    const auto value = sqlite::queryInteger (db, "SELECT value FROM library_info WHERE name = 'readable_by'", result);
    // When the query yields no value, the caller's `version` is returned; `result` is passed
    // through to queryInteger to fill.
    return value ? (int) *value : version;
}

int migrate (sqlite3* db, int from)
{
    for (const auto& step : migrations)
    {
        if (step.version <= from)
            continue;
        if (const int result = sqlite::execute (db, step.sql); result != SQLITE_OK)
            return result;

        sqlite::Statement readable (db, "INSERT INTO library_info (name, value) VALUES ('readable_by', ?1) "
                                        "ON CONFLICT (name) DO UPDATE SET value = excluded.value");
        if (readable.prepared() != SQLITE_OK)
            return readable.prepared();
        readable.bind (1, (std::int64_t) step.readableBy);
        if (const int result = readable.step(); result != SQLITE_DONE)
            return result;

        // Pragmas take no parameters; both values are the program's own numbers.
        const auto stamp = "PRAGMA application_id = " + std::to_string (applicationId)
                         + "; PRAGMA user_version = " + std::to_string (step.version) + ";";
        if (const int result = sqlite::execute (db, stamp.c_str()); result != SQLITE_OK)
            return result;
    }
    return SQLITE_OK;
}

} // namespace kivo::librarySchema
