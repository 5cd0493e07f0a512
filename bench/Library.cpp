#include "library/SoundBrowsing.h"
#include "library/SoundLibrary.h"
#include "sound/SoundRecipe.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// The sound library as a user meets it after years of sounds: 100 000 rows of real patch and melody
// text. Goals: `kivo history --limit 50` and a filtered query under 100 ms each, and recording a sound
// adds at most 5 ms to a New Sound press.

namespace
{

namespace fs = std::filesystem;

constexpr int librarySounds = 100000;

/** A real sound's row: patch and melody text of the size the library holds. */
kivo::SoundRecord realRecord()
{
    const auto key = kivo::UserKey::fromString ("library bench");
    const kivo::SoundGenerator generator (key);
    const auto sound = kivo::newSound (generator, { "AB23CDE45", 0, 0, true }, -1, 1);
    return kivo::recordOf (sound, kivo::SoundOrigin::plugin, key);
}

/** Made once per run in a private folder: the real row, copied with its searchable fields spread as a
    user's sounds spread (categories, styles and characters taking turns, one sound in fifty starred,
    a sound a minute). */
const fs::path& libraryFile()
{
    // Never destroyed: the handler that removes the folder at exit reads it after statics are gone.
    static const fs::path& file = *new fs::path ([]
    {
        std::string folder = (fs::temp_directory_path() / "kivo-library-bench-XXXXXX").string();
        if (::mkdtemp (folder.data()) == nullptr)
            std::abort();
        const auto path = fs::path (folder) / "Kivo/Synth/sounds.db";
        kivo::SoundLibrary library (path);
        if (! library.record (realRecord()).ok())
            std::abort();

        sqlite3* db = nullptr;
        sqlite3_open (path.c_str(), &db);
        const std::string fill = R"sql(
            INSERT INTO sounds (code, parent, kind, origin, sound_counter, melody_counter, category, style,
                                character, root, scale, tempo, patch, melody, kit_code, kit_seed, kit_brightness,
                                kit_style, kit_version, key_check, loudness_lufs, true_peak_dbtp, made_at, starred, note)
            WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < )sql" + std::to_string (librarySounds) + R"sql()
            SELECT printf ('C%08d', i), parent, CASE i % 3 WHEN 0 THEN 'variation' ELSE 'new' END,
                   CASE i % 2 WHEN 0 THEN 'plugin' ELSE 'tool' END, i, i, i % 4, (i / 4) % 4, (i / 16) % 8, i % 12,
                   scale, tempo, patch || i, melody, printf ('C%08d', i), kit_seed + i, kit_brightness, kit_style,
                   kit_version, key_check, -14.0 - (i % 50) / 10.0, -1.0,
                   strftime ('%Y-%m-%dT%H:%M:%fZ', 1600000000 + i * 60, 'unixepoch'), i % 50 = 0, ''
            FROM n, (SELECT * FROM sounds WHERE code = 'AB23CDE45');
            DELETE FROM sounds WHERE code = 'AB23CDE45';
        )sql";
        if (sqlite3_exec (db, ("BEGIN;" + fill + "COMMIT;").c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
        sqlite3_exec (db, "PRAGMA wal_checkpoint(TRUNCATE); ANALYZE;", nullptr, nullptr, nullptr);
        sqlite3_close (db);
        std::atexit ([] { std::error_code e; fs::remove_all (libraryFile().parent_path().parent_path().parent_path(), e); });
        return path;
    }());
    return file;
}

/** Opens the library as `kivo history` does (a connection of its own, for reading) and runs one query. */
void history (benchmark::State& state, const kivo::HistoryFilter& filter)
{
    const auto& file = libraryFile();
    std::size_t rows = 0;
    for (auto _ : state)
    {
        const kivo::SoundLibrary library (file, kivo::SoundLibrary::Access::read);
        const auto sounds = library.history (filter);
        rows = sounds.size();
        benchmark::DoNotOptimize (sounds.data());
    }
    state.counters["rows"] = (double) rows;
}

void historyNewest50 (benchmark::State& state)
{
    kivo::HistoryFilter filter;
    filter.limit = 50;
    history (state, filter);
}
BENCHMARK (historyNewest50)->Unit (benchmark::kMillisecond);

// Category, style and character together let one sound in 128 through: the query walks back far.
void historyCategoryStyleCharacter50 (benchmark::State& state)
{
    kivo::HistoryFilter filter;
    filter.category = 1;
    filter.style = 1;
    filter.character = 5;
    filter.limit = 50;
    history (state, filter);
}
BENCHMARK (historyCategoryStyleCharacter50)->Unit (benchmark::kMillisecond);

void historyStarredFromThePlugin50 (benchmark::State& state)
{
    kivo::HistoryFilter filter;
    filter.starredOnly = true;
    filter.origin = kivo::SoundOrigin::plugin;
    filter.limit = 50;
    history (state, filter);
}
BENCHMARK (historyStarredFromThePlugin50)->Unit (benchmark::kMillisecond);

// A month of one category (about 10 000 sounds) with no limit: the slowest listing a user asks for lightly.
void historySinceAMonthAgo (benchmark::State& state)
{
    kivo::HistoryFilter filter;
    filter.since = *kivo::utcTimeFrom ("2020-10-22");
    filter.category = 3;
    history (state, filter);
}
BENCHMARK (historySinceAMonthAgo)->Unit (benchmark::kMillisecond);

// What a New Sound press pays: a connection of its own, one row of a real sound, closed again.
void recordOneSound (benchmark::State& state)
{
    const auto& file = libraryFile();
    auto record = realRecord();
    int next = 0;
    for (auto _ : state)
    {
        record.code = "R" + std::to_string (next++);
        const auto status = kivo::recordSound (record, file);
        if (! status.ok())
            state.SkipWithError (status.message.c_str());
    }
}
BENCHMARK (recordOneSound)->Unit (benchmark::kMillisecond);

} // namespace

namespace
{

// Baseline: the same rows through one connection kept open, as a long-lived writer would.
void recordOneSoundKeptOpenBaseline (benchmark::State& state)
{
    kivo::SoundLibrary library (libraryFile());
    auto record = realRecord();
    int next = 0;
    for (auto _ : state)
    {
        record.code = "B" + std::to_string (next++);
        if (const auto status = library.record (record); ! status.ok())
            state.SkipWithError (status.message.c_str());
    }
}
BENCHMARK (recordOneSoundKeptOpenBaseline)->Unit (benchmark::kMillisecond);

// Opening alone: the layout check every connection makes.
void openForWriting (benchmark::State& state)
{
    for (auto _ : state)
    {
        const kivo::SoundLibrary library (libraryFile());
        benchmark::DoNotOptimize (&library);
    }
}
BENCHMARK (openForWriting)->Unit (benchmark::kMillisecond);

} // namespace

// The browser's list (`kivo serve`): the same library with the indexes the server adds when it starts,
// notes on one sound in a hundred and tempos spread from 90 to 139 bpm. Each figure opens a connection
// as the server does for each request. Goals: the first screen's page and a filter's answer in well
// under 300 ms and 100 ms.
namespace
{

const fs::path& browsedLibraryFile()
{
    static const fs::path file = []
    {
        const auto& path = libraryFile();
        sqlite3* db = nullptr;
        sqlite3_open (path.c_str(), &db);
        const char* spread = "UPDATE sounds SET tempo = 90 + id % 50, note = CASE WHEN id % 100 = 0 THEN 'for the dub track '"
                             " || id ELSE '' END; PRAGMA wal_checkpoint(TRUNCATE);";
        if (sqlite3_exec (db, spread, nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
        sqlite3_close (db);
        kivo::SoundLibrary library (path);
        if (! library.addBrowsingIndexes())
            std::abort();
        sqlite3_open (path.c_str(), &db);
        sqlite3_exec (db, "ANALYZE; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
        sqlite3_close (db);
        return path;
    }();
    return file;
}

void browse (benchmark::State& state, const kivo::BrowseQuery& query)
{
    const auto& file = browsedLibraryFile();
    std::size_t rows = 0;
    for (auto _ : state)
    {
        const kivo::SoundLibrary library (file, kivo::SoundLibrary::Access::read);
        const auto sounds = library.browse (query);
        rows = sounds.size();
        benchmark::DoNotOptimize (sounds.data());
    }
    state.counters["rows"] = (double) rows;
}

/** The page's first request: sixty sounds in one of its orders. */
kivo::BrowseQuery firstPage (kivo::SoundOrder order)
{
    kivo::BrowseQuery query;
    query.order = order;
    query.count = 60;
    return query;
}

void browseFirstPageNewest (benchmark::State& state) { browse (state, firstPage (kivo::SoundOrder::time)); }
BENCHMARK (browseFirstPageNewest)->Unit (benchmark::kMillisecond);
void browseFirstPageLoudest (benchmark::State& state) { browse (state, firstPage (kivo::SoundOrder::loudness)); }
BENCHMARK (browseFirstPageLoudest)->Unit (benchmark::kMillisecond);
void browseFirstPageFastest (benchmark::State& state) { browse (state, firstPage (kivo::SoundOrder::tempo)); }
BENCHMARK (browseFirstPageFastest)->Unit (benchmark::kMillisecond);
void browseFirstPageByCode (benchmark::State& state) { browse (state, firstPage (kivo::SoundOrder::code)); }
BENCHMARK (browseFirstPageByCode)->Unit (benchmark::kMillisecond);

// Category, style and character together: one sound in 128 passes.
void browseCategoryStyleCharacter (benchmark::State& state)
{
    auto query = firstPage (kivo::SoundOrder::loudness);
    query.filter.category = 1;
    query.filter.style = 1;
    query.filter.character = 5;
    browse (state, query);
}
BENCHMARK (browseCategoryStyleCharacter)->Unit (benchmark::kMillisecond);

void browseKeyAndTempoRange (benchmark::State& state)
{
    auto query = firstPage (kivo::SoundOrder::time);
    query.root = 9;
    query.scale = "dorian";
    query.slowest = 118.0;
    query.fastest = 124.0;
    browse (state, query);
}
BENCHMARK (browseKeyAndTempoRange)->Unit (benchmark::kMillisecond);

void browseNoteText (benchmark::State& state)
{
    auto query = firstPage (kivo::SoundOrder::time);
    query.noteText = "DUB";
    browse (state, query);
}
BENCHMARK (browseNoteText)->Unit (benchmark::kMillisecond);

// The slowest answer there is: a text no note holds, so every sound is looked at.
void browseNoteTextNowhere (benchmark::State& state)
{
    auto query = firstPage (kivo::SoundOrder::tempo);
    query.noteText = "techno";
    browse (state, query);
}
BENCHMARK (browseNoteTextNowhere)->Unit (benchmark::kMillisecond);

void browseStarredDeepPage (benchmark::State& state)
{
    auto query = firstPage (kivo::SoundOrder::time);
    query.filter.starredOnly = true;
    query.offset = 1800;
    browse (state, query);
}
BENCHMARK (browseStarredDeepPage)->Unit (benchmark::kMillisecond);

void browsePageTenThousandDown (benchmark::State& state)
{
    auto query = firstPage (kivo::SoundOrder::time);
    query.offset = 10000;
    browse (state, query);
}
BENCHMARK (browsePageTenThousandDown)->Unit (benchmark::kMillisecond);

// What the indexes cost a New Sound press: the same row recorded beside them.
void recordOneSoundBesideBrowsingIndexes (benchmark::State& state)
{
    const auto& file = browsedLibraryFile();
    auto record = realRecord();
    int next = 0;
    for (auto _ : state)
    {
        record.code = "X" + std::to_string (next++);
        if (const auto status = kivo::recordSound (record, file); ! status.ok())
            state.SkipWithError (status.message.c_str());
    }
}
BENCHMARK (recordOneSoundBesideBrowsingIndexes)->Unit (benchmark::kMillisecond);

} // namespace
