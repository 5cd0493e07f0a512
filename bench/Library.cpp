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
    static const fs::path file = []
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
    }();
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
