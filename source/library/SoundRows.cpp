#include "SoundRows.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivo::soundRows
{

namespace
{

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

} // namespace

void bind (sqlite::Statement& statement, const SoundRecord& r)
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

SoundRecord read (const sqlite::Statement& row)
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

} // namespace kivo::soundRows
