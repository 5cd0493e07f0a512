#pragma once

#include "SoundLibrary.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kivo
{
namespace sqlite
{
class Statement;
}

/** The WHERE clause of a list query, from only the conditions given (so that an index serves it), each
    value a numbered parameter bound in order. */
class SqlConditions
{
public:
    using Value = std::variant<std::int64_t, double, std::string>;

    /** Appends " WHERE" or " AND", `test`, the value's parameter and `after` to `sql`. */
    void add (std::string& sql, const char* test, Value value, const char* after = "");
    /** The conditions of a history filter (its limit is the caller's). */
    void addFilter (std::string& sql, const HistoryFilter& filter);
    /** Binds every value to the prepared query. */
    void bind (sqlite::Statement& query) const;

private:
    std::vector<Value> values;
};

} // namespace kivo
