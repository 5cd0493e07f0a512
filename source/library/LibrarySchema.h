#pragma once

#include <array>
#include <cstdint>

struct sqlite3;

namespace kivo::librarySchema
{

/** Marks the file as Kivo's (PRAGMA application_id): another program's database is never touched. */
constexpr std::int64_t applicationId = 0x4b69766f; // "Kivo"

/** One step of the layout, applied once, in order, inside one transaction with the steps after it. */
struct Migration
{
    /** The layout this step makes, stored as PRAGMA user_version. */
    int version;
    /** The oldest layout a program must know to read a library of this version: a step that only adds
        columns or tables keeps older programs reading (read-only); one that changes what is there
        raises it, and older programs refuse the file instead of misreading it. */
    int readableBy;
    const char* sql;
};

/** Every layout from the first on. Never edit a step that has shipped; add the next one. */
constexpr std::array<Migration, 1> migrations { {
    { 1, 1, R"sql(
        CREATE TABLE sounds (
            id INTEGER PRIMARY KEY,
            code TEXT NOT NULL UNIQUE,
            parent TEXT NOT NULL DEFAULT '',
            kind TEXT NOT NULL CHECK (kind IN ('new', 'variation', 'kit')),
            origin TEXT NOT NULL CHECK (origin IN ('plugin', 'tool')),
            sound_counter INTEGER NOT NULL,
            melody_counter INTEGER NOT NULL,
            category INTEGER NOT NULL,
            style INTEGER NOT NULL,
            character INTEGER NOT NULL,
            root INTEGER NOT NULL,
            scale TEXT NOT NULL,
            tempo REAL NOT NULL,
            kit_code TEXT NOT NULL,
            kit_seed INTEGER NOT NULL,
            kit_brightness REAL NOT NULL,
            kit_style INTEGER NOT NULL,
            kit_version INTEGER NOT NULL,
            key_check TEXT NOT NULL,
            loudness_lufs REAL,
            true_peak_dbtp REAL,
            made_at TEXT NOT NULL,
            starred INTEGER NOT NULL DEFAULT 0 CHECK (starred IN (0, 1)),
            -- The long texts come last: a list reads the columns before them without reading them.
            note TEXT NOT NULL DEFAULT '',
            melody TEXT NOT NULL,
            patch TEXT NOT NULL
        );
        -- Newest first with every filter in the index: a filtered list reads only the rows it shows.
        CREATE INDEX sounds_by_time ON sounds (made_at, category, style, character, origin, starred);
        CREATE INDEX sounds_starred_by_time ON sounds (made_at) WHERE starred = 1;
        CREATE TABLE library_info (name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;
    )sql" },
} };

constexpr int currentVersion = migrations.back().version;

/** The oldest layout a program must know to read the library; `version` when the file does not say. */
int readableBy (sqlite3* db, int version, int& result);

/** Applies the steps after `from` and records the new version; the caller holds the write transaction.
    SQLite's result code. */
int migrate (sqlite3* db, int from);

} // namespace kivo::librarySchema
