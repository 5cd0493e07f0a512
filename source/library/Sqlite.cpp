/*
 * Thin wrappers over SQLite's C interface: a Statement prepares once, takes bound parameters,
 * steps, reads columns of the current row and finalises itself; queryInteger uses it for
 * one-number queries.
 */
#include "Sqlite.h"

#include <sqlite3.h>

namespace kivo::sqlite
{

Statement::Statement (sqlite3* db, std::string_view sql)
{
    prepareResult = sqlite3_prepare_v2 (db, sql.data(), (int) sql.size(), &statement, nullptr);
    // SQLite succeeds with no statement for text holding no SQL, such as an empty string; marking
    // that as misuse makes step report a failure.
    if (prepareResult == SQLITE_OK && statement == nullptr)
        prepareResult = SQLITE_MISUSE;
}

Statement::~Statement() { sqlite3_finalize (statement); }

void Statement::bind (int index, std::int64_t value) { sqlite3_bind_int64 (statement, index, value); }

void Statement::bind (int index, double value) { sqlite3_bind_double (statement, index, value); }

void Statement::bind (int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the viewed string may go after the call.
    sqlite3_bind_text64 (statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Statement::bind (int index, const std::optional<double>& value)
{
    if (value)
        bind (index, *value);
    else
        bindNull (index);
}

void Statement::bindNull (int index) { sqlite3_bind_null (statement, index); }

int Statement::step() { return statement == nullptr ? prepareResult : sqlite3_step (statement); }

void Statement::reset() { sqlite3_reset (statement); }

std::int64_t Statement::integer (int column) const { return sqlite3_column_int64 (statement, column); }

double Statement::real (int column) const { return sqlite3_column_double (statement, column); }

std::string Statement::text (int column) const
{
    // The text is read before its byte count, as SQLite requires for the count to match; a NULL
    // column gives an empty string.
    const auto* bytes = sqlite3_column_text (statement, column);
    return bytes == nullptr ? std::string() : std::string ((const char*) bytes, (std::size_t) sqlite3_column_bytes (statement, column));
}

std::optional<double> Statement::optionalReal (int column) const
{
    if (sqlite3_column_type (statement, column) == SQLITE_NULL)
        return std::nullopt;
    return real (column);
}

int execute (sqlite3* db, const char* sql) { return sqlite3_exec (db, sql, nullptr, nullptr, nullptr); }

std::optional<std::int64_t> queryInteger (sqlite3* db, std::string_view sql, int& result)
{
    Statement statement (db, sql);
    result = statement.prepared();
    if (result != SQLITE_OK)
        return std::nullopt;
    result = statement.step();
    if (result == SQLITE_ROW)
    {
        // A row found is success, and a query with no row is too, only with nothing returned.
        result = SQLITE_OK;
        return statement.integer (0);
    }
    if (result == SQLITE_DONE)
        result = SQLITE_OK;
    return std::nullopt;
}

} // namespace kivo::sqlite
