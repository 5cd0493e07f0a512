// The sound library is a file in the user's data folder: a full disk, another program, a copy cut
// short or a hand with an SQLite shell can leave any bytes there. Opened as the plug-in and the tool
// open it, any file must give a status and never a crash; a library that refuses to be written keeps
// its bytes; every row it lists can be found and rebuilt into a sound (a sanitized patch, a melody,
// kit values a kit can be made from) the way `kivo recall` rebuilds it; a sound recorded into a
// library that accepted it reads back exactly and counts among its key's codes. The same bytes as the
// pending library (the sounds that waited for a locked library) are moved into a fresh library whole,
// or not at all.
#include "FuzzCheck.h"

#include "library/SoundLibrary.h"
#include "library/SoundRecorder.h"
#include "sound/Companion.h"

#include "engine/Patch.h"
#include "patterns/MidiFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

constexpr int maxRowsWalked = 16;

/** One folder per fuzzing process: parallel jobs must not share a database. */
const fs::path& scratchFolder()
{
    static const fs::path folder = [] {
        const char* shm = "/dev/shm";
        const fs::path base = fs::is_directory (shm) ? fs::path (shm) : fs::temp_directory_path();
        auto path = base / ("kivo-fuzz-library-" + std::to_string (::getpid()));
        fs::create_directories (path);
        return path;
    }();
    return folder;
}

std::string readAll (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

void replaceFile (const fs::path& file, const std::uint8_t* data, std::size_t size)
{
    std::error_code ignored;
    for (const char* suffix : { "-wal", "-shm", "-journal" })
        fs::remove (file.string() + suffix, ignored);
    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (data), (std::streamsize) size);
}

/** Whether SQLite finds the file's pages and indexes whole. A file damaged inside a page can open and
    even take rows without an error (the cost of a full check on every open would be too high for a
    library of many thousand sounds), so only an intact file promises to read back what it took. */
bool intact (const fs::path& file)
{
    sqlite3* db = nullptr;
    const auto uri = "file:" + file.string() + "?immutable=1";
    bool whole = sqlite3_open_v2 (uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK;
    if (whole)
    {
        sqlite3_stmt* check = nullptr;
        whole = sqlite3_prepare_v2 (db, "PRAGMA quick_check", -1, &check, nullptr) == SQLITE_OK
             && sqlite3_step (check) == SQLITE_ROW;
        const auto* verdict = whole ? sqlite3_column_text (check, 0) : nullptr;
        whole = verdict != nullptr && std::string_view (reinterpret_cast<const char*> (verdict)) == "ok";
        sqlite3_finalize (check);
    }
    sqlite3_close (db);
    return whole;
}

/** A sound as the tool would record it, small and fixed. */
kivo::SoundRecord newRecord()
{
    kivo::SoundRecord record;
    record.code = "FZ12ABC34";
    record.kind = kivo::SoundStep::newSound;
    record.origin = kivo::SoundOrigin::tool;
    record.soundCounter = 7;
    record.melodyCounter = 3;
    record.category = 2;
    record.style = 1;
    record.character = 4;
    record.root = 9;
    record.scale = "dorian";
    record.tempo = 123.5f;
    record.patchText = kivo::Patch().serialize();
    record.melodyText = "";
    record.kit = { "FZ12ABC34", 0x0123456789abcdefull, 0.25f, 1, kivo::currentKitVersion };
    record.keyCheck = "00000000deadbeef";
    record.loudnessLufs = -18.0;
    record.truePeakDbtp = -1.5;
    record.time = "2026-12-16T01:02:03.456Z";
    return record;
}

/** What `kivo recall CODE` does with a row: the sound, its loop files and the values of its kit. */
void rebuild (const kivo::SoundRecord& row, const kivo::UserKey& key)
{
    const auto sound = kivo::soundOf (row, key);
    auto sanitized = sound.patch;
    sanitized.sanitize();
    KIVO_FUZZ_CHECK (sanitized == sound.patch);

    // Kit values in these ranges make a kit of finite samples (the kit tests cover the ranges' ends);
    // making one here would cost more than the rest of an input.
    const auto& kit = sound.kit;
    KIVO_FUZZ_CHECK (std::isfinite (kit.kitBright) && std::abs (kit.kitBright) <= kivo::maxKitBrightness);
    KIVO_FUZZ_CHECK (kit.kitStyle >= 0 && kit.kitStyle <= 3);
    KIVO_FUZZ_CHECK (kit.kitVer >= kivo::firstKitVersion && kit.kitVer <= kivo::currentKitVersion);
    KIVO_FUZZ_CHECK (! kivo::toLoopMidiFile (sound.melody.notes, sound.melody.bars, sound.melody.bpm, "Melody", 0).empty());
    KIVO_FUZZ_CHECK (! kivo::drumsToLoopMidi (sound.groove, sound.melody.bpm).empty());
}

} // namespace

/** The bytes as the pending library beside a fresh library: what waited goes in whole, or stays. */
void movePending (const std::uint8_t* data, std::size_t size)
{
    const auto folder = scratchFolder() / "pending";
    std::error_code ignored;
    fs::remove_all (folder, ignored);
    fs::create_directories (folder);
    const auto libraryFile = folder / "sounds.db";
    replaceFile (kivo::pendingFile (libraryFile), data, size);

    std::vector<kivo::SoundRecord> waiting;
    bool readable = true;
    try
    {
        const kivo::SoundLibrary pending (kivo::pendingFile (libraryFile), kivo::SoundLibrary::Access::read,
                                          std::chrono::milliseconds (0));
        waiting = pending.all();
    }
    catch (const kivo::LibraryError&)
    {
        readable = false;
    }
    kivo::SoundRecorder recorder (libraryFile);
    const auto status = recorder.finish (std::chrono::milliseconds (0));
    if (! readable)
        KIVO_FUZZ_CHECK (! status.ok() || waiting.empty());
    if (! status.ok())
        return;
    const kivo::SoundLibrary library (libraryFile, kivo::SoundLibrary::Access::read);
    try
    {
        for (const auto& sound : waiting)
            KIVO_FUZZ_CHECK (library.find (sound.code).has_value());
    }
    catch (const kivo::LibraryError&)
    {
        KIVO_FUZZ_CHECK (false);
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    movePending (data, size);

    static const auto key = kivo::UserKey::fromString ("fuzz");
    const auto file = scratchFolder() / "sounds.db";
    replaceFile (file, data, size);
    const bool wasIntact = intact (file);

    kivo::SoundLibrary library (file, kivo::SoundLibrary::Access::write, std::chrono::milliseconds (0));
    if (! library.status().ok())
    {
        // Damaged, newer or otherwise refused: left exactly as it was for the user to rescue.
        KIVO_FUZZ_CHECK (! library.status().message.empty());
        KIVO_FUZZ_CHECK (readAll (file) == std::string (reinterpret_cast<const char*> (data), size));
        return 0;
    }

    try
    {
        kivo::HistoryFilter everything;
        everything.limit = maxRowsWalked;
        for (const auto& listed : library.history (everything))
        {
            // A damaged row may hold a code no one could type (lower case, empty): nothing to recall.
            if (const auto row = library.find (listed.code))
                rebuild (*row, key);
        }
        // Where the next code starts: any number a row holds, never a crash.
        library.highestSoundCounter (kivo::keyCheckOf (key));
    }
    catch (const kivo::LibraryError& error)
    {
        // A page damaged deeper in the file shows only when it is read: a message, never silence.
        KIVO_FUZZ_CHECK (! error.status.message.empty());
    }

    try
    {
        // Every row whole, as the pending library is read before its rows go into the library.
        const auto rows = library.all();
        for (std::size_t i = 0; i < rows.size() && i < (std::size_t) maxRowsWalked; ++i)
            if (! rows[i].code.empty())
                rebuild (rows[i], key);
    }
    catch (const kivo::LibraryError& error)
    {
        KIVO_FUZZ_CHECK (! error.status.message.empty());
    }

    const auto record = newRecord();
    bool hadRow = false;
    try
    {
        hadRow = library.find (record.code).has_value();
    }
    catch (const kivo::LibraryError&)
    {
        return 0;
    }
    const auto status = library.record (record);
    // A code held by another sound is said, never dropped in silence.
    KIVO_FUZZ_CHECK (status.ok() || ! status.message.empty());
    if (status.ok() && ! hadRow && wasIntact)
    {
        try
        {
            const auto back = library.find (record.code);
            KIVO_FUZZ_CHECK (back.has_value() && *back == record);
            // The sound just recorded counts among its key's codes.
            const auto highest = library.highestSoundCounter (record.keyCheck);
            KIVO_FUZZ_CHECK (highest.has_value() && *highest >= record.soundCounter);
        }
        catch (const kivo::LibraryError&)
        {
        }
    }
    return 0;
}
