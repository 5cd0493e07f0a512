#include "SoundBrowsing.h"

#include "SoundRows.h"
#include "SqlConditions.h"
#include "Sqlite.h"

#include <sqlite3.h>

#include <array>
#include <variant>
#include <vector>

// The browser's list: a page of sounds in one of several orders, through an index per order that holds
// every filtered column, so a filter is tested on the index alone and only the page's rows are read.
namespace kivo
{

namespace
{

struct OrderIndex
{
    SoundOrder order;
    /** The columns the list is sorted by, the row's id last so the order is total and pages never
        overlap; `code` is unique on its own. */
    const char* sortColumns;
    const char* name;
};

constexpr std::array<OrderIndex, 4> orderIndexes { {
    { SoundOrder::time, "made_at, id", "sounds_browse_by_time" },
    { SoundOrder::code, "code", "sounds_browse_by_code" },
    { SoundOrder::loudness, "loudness_lufs, id", "sounds_browse_by_loudness" },
    { SoundOrder::tempo, "tempo, id", "sounds_browse_by_tempo" },
} };

/** Every column a filter tests, after the sort columns in each index. */
constexpr const char* filteredColumns = "category, style, character, origin, starred, root, scale, tempo, note";

const OrderIndex& indexOf (SoundOrder order)
{
    for (const auto& index : orderIndexes)
        if (index.order == order)
            return index;
    return orderIndexes.front();
}

/** The note's text as a LIKE pattern that matches it anywhere, its own % and _ taken literally. */
std::string containing (const std::string& text)
{
    std::string pattern = "%";
    for (const char c : text)
    {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

} // namespace

bool SoundLibrary::addBrowsingIndexes() noexcept
{
    try
    {
        if (! ensureWritable().ok())
            return false;
        std::string sql = "BEGIN IMMEDIATE;";
        for (const auto& index : orderIndexes)
            sql += std::string ("CREATE INDEX IF NOT EXISTS ") + index.name + " ON sounds (" + index.sortColumns + ", "
                   + filteredColumns + ");";
        sql += "COMMIT;";
        if (sqlite::execute (db, sql.c_str()) != SQLITE_OK)
        {
            sqlite::execute (db, "ROLLBACK");
            return false;
        }
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

std::vector<SoundRecord> SoundLibrary::browse (const BrowseQuery& q) const
{
    if (readStatus.state == LibraryState::absent)
        return {};
    if (! readStatus.ok())
        throw LibraryError (readStatus);

    std::string sql = std::string ("SELECT ") + soundRows::listColumns + " FROM sounds";
    SqlConditions conditions;
    const auto condition = [&] (const char* test, SqlConditions::Value value, const char* after = "")
    { conditions.add (sql, test, std::move (value), after); };
    conditions.addFilter (sql, q.filter);
    if (q.root)
        condition ("root =", (std::int64_t) *q.root);
    if (! q.scale.empty())
        condition ("scale =", q.scale);
    if (q.slowest)
        condition ("tempo >=", *q.slowest);
    if (q.fastest)
        condition ("tempo <=", *q.fastest);
    if (! q.noteText.empty())
        condition ("note LIKE", containing (q.noteText), " ESCAPE '\\'");

    const auto& index = indexOf (q.order);
    const char* direction = q.ascending ? " ASC" : " DESC";
    sql += " ORDER BY ";
    std::string columns = index.sortColumns;
    for (std::size_t start = 0; start < columns.size();)
    {
        const auto end = std::min (columns.find (',', start), columns.size());
        sql += (start == 0 ? "" : ", ") + columns.substr (start, end - start) + direction;
        start = columns.find_first_not_of (", ", end);
        if (start == std::string::npos)
            break;
    }
    sql += " LIMIT " + std::to_string (std::max<std::int64_t> (q.count, 0)) + " OFFSET "
           + std::to_string (std::max<std::int64_t> (q.offset, 0));

    sqlite::Statement query (db, sql);
    if (query.prepared() != SQLITE_OK)
        throw LibraryError (failure (query.prepared(), "read"));
    conditions.bind (query);
    return readRows (query);
}

} // namespace kivo
