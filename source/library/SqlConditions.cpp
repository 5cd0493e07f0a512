/*
 * Builds a WHERE clause and its values together: each add appends a numbered placeholder and keeps
 * its value, and bind then gives the values to a query prepared from that text, under the same
 * numbers.
 */
#include "SqlConditions.h"

#include "SoundRows.h"
#include "Sqlite.h"

namespace kivo
{

void SqlConditions::add (std::string& sql, const char* test, Value value, const char* after)
{
    sql += values.empty() ? " WHERE " : " AND ";
    values.push_back (std::move (value));
    // Numbered by the count after the push, so the first is ?1: category 3 plus a since gives "
    // WHERE category = ?1 AND made_at >= ?2".
    sql += test + std::string (" ?") + std::to_string (values.size()) + after;
}

void SqlConditions::addFilter (std::string& sql, const HistoryFilter& filter)
{
    if (filter.category)
        add (sql, "category =", (std::int64_t) *filter.category);
    if (filter.style)
        add (sql, "style =", (std::int64_t) *filter.style);
    if (filter.character)
        add (sql, "character =", (std::int64_t) *filter.character);
    if (filter.origin)
        add (sql, "origin =", std::string (originName (*filter.origin)));
    if (filter.starredOnly)
        add (sql, "starred =", (std::int64_t) 1);
    // A text comparison of fixed-width UTC times.
    if (! filter.since.empty())
        add (sql, "made_at >=", filter.since);
}

void SqlConditions::bind (sqlite::Statement& query) const
{
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        const int parameter = (int) i + 1;
        if (const auto* number = std::get_if<std::int64_t> (&values[i]))
            query.bind (parameter, *number);
        else if (const auto* real = std::get_if<double> (&values[i]))
            query.bind (parameter, *real);
        else
            query.bind (parameter, std::get<std::string> (values[i]));
    }
}

} // namespace kivo
