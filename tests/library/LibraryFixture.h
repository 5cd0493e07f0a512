#pragma once

#include "library/SoundLibrary.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdlib.h>
#include <string>

namespace kivo::test
{

/** A private folder for one test's library, removed afterwards. */
class LibraryFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kivo-library-test-XXXXXX").string();
        ASSERT_NE (::mkdtemp (pattern.data()), nullptr);
        folder = pattern;
        file = folder / "Kivo/Synth/sounds.db";
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }

    static std::string bytesOf (const std::filesystem::path& path)
    {
        std::ifstream stream (path, std::ios::binary);
        return { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
    }

    /** A plain SQLite connection, to look at the file as any other program would. */
    struct Raw
    {
        explicit Raw (const std::filesystem::path& path) { sqlite3_open_v2 (path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr); }
        ~Raw() { sqlite3_close (db); }

        /** The first column of the first row as text; the error message when the query fails. */
        std::string text (const std::string& sql) const
        {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2 (db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
                return sqlite3_errmsg (db);
            std::string value;
            const int result = sqlite3_step (statement);
            if (result == SQLITE_ROW && sqlite3_column_text (statement, 0) != nullptr)
                value = (const char*) sqlite3_column_text (statement, 0);
            else if (result != SQLITE_ROW && result != SQLITE_DONE)
                value = sqlite3_errmsg (db);
            sqlite3_finalize (statement);
            return value;
        }

        int execute (const std::string& sql) const { return sqlite3_exec (db, sql.c_str(), nullptr, nullptr, nullptr); }

        sqlite3* db = nullptr;
    };

    std::filesystem::path folder;
    std::filesystem::path file;
};

/** A complete row with every field set from `code`, so a row read back shows which field went wrong. */
inline SoundRecord sampleRecord (const std::string& code, const std::string& time, std::size_t patchBytes = 64)
{
    SoundRecord r;
    r.code = code;
    r.parent = "P" + code;
    r.kind = SoundStep::variation;
    r.origin = SoundOrigin::plugin;
    r.soundCounter = 7;
    r.melodyCounter = 3;
    r.category = 1;
    r.style = 2;
    r.character = 5;
    r.root = 9;
    r.scale = "dorian";
    r.tempo = 123.456f;
    r.patchText = "code=" + code + "\n" + std::string (patchBytes, 'x') + "\n";
    r.melodyText = "9|dorian|123.456|4|0,2,57,100;";
    r.kit = { "K" + code, 0xfedcba9876543210ull, 0.625f, 3, 2 };
    r.keyCheck = "0123456789abcdef";
    r.loudnessLufs = -14.25;
    r.truePeakDbtp = -1.5;
    r.time = time;
    r.note = "note of " + code;
    return r;
}

} // namespace kivo::test
