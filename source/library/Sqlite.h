#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace kivo::sqlite
{

/** One prepared statement of a connection; finalised when it goes. Result codes are SQLite's own. */
class Statement
{
public:
    Statement (sqlite3* db, std::string_view sql);
    ~Statement();

    Statement (const Statement&) = delete;
    Statement& operator= (const Statement&) = delete;

    /** The result of preparing; SQLITE_OK when the statement can run. */
    int prepared() const { return prepareResult; }

    // Parameters count from 1, as in SQL.
    void bind (int index, std::int64_t value);
    void bind (int index, double value);
    void bind (int index, std::string_view text);
    void bind (int index, const std::optional<double>& value);
    void bindNull (int index);

    /** SQLITE_ROW, SQLITE_DONE or an error code. */
    int step();
    void reset();

    std::int64_t integer (int column) const;
    double real (int column) const;
    std::string text (int column) const;
    std::optional<double> optionalReal (int column) const;

private:
    sqlite3_stmt* statement = nullptr;
    int prepareResult = 0;
};

/** Runs statements that return nothing; the first failure's code. */
int execute (sqlite3* db, const char* sql);

/** The first column of the first row of a query, or nothing when the query fails or has no row;
    `result` receives SQLite's code. */
std::optional<std::int64_t> queryInteger (sqlite3* db, std::string_view sql, int& result);

} // namespace kivo::sqlite
