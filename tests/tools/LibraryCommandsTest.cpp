/*
 * Drives the tool's sound-library commands (history, recall, star, unstar, note and gallery)
 * together with new and vary. It checks what they record in the SQLite file at
 * SoundLibrary::defaultFile and what they print. Helpers read the plain summary the tool prints
 * after making a sound (label, spaces, value) and pick objects and fields out of history --json
 * with regular expressions instead of a JSON parser. Other helpers change, damage or lock the
 * library through sqlite3 directly, to show that sounds are still made, that one warning is given,
 * and that the file is not written over. The last tests fork children that exec the built tool
 * (KIVO_TOOL) to run against a locked library and to run concurrently.
 */
#include "ToolTest.h"

#include "generator/Identity.h"
#include "generator/SoundGenerator.h"
#include "library/LibrarySchema.h"
#include "library/SoundLibrary.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <regex>
#include <sstream>

namespace kivo::tool::test
{
namespace
{

namespace fs = std::filesystem;

// Saves an identity whose key comes from text, so later runs without a key option use it.
// ASSERT_TRUE returns only from this helper, so the calling test goes on after a failed save.
void storeKey (const std::string& text)
{
    Identity identity;
    identity.key = UserKey::fromString (text);
    identity.hasKey = true;
    ASSERT_TRUE (identity.save());
}

// Finds the line that starts with label followed by one or more spaces and returns the rest of
// that line, or an empty string if there is none. For example, "sound    AB23CDE45" with label
// "sound" gives "AB23CDE45". The label is put into the regex unescaped, so callers pass plain
// words such as "true peak".
std::string summaryValue (const std::string& summary, const std::string& label)
{
    std::smatch match;
    return std::regex_search (summary, match, std::regex ("(^|\n)" + label + " +([^\n]*)")) ? match[2].str() : std::string();
}

/** Each object of a `history --json` array, as its text. */
std::vector<std::string> jsonObjects (const std::string& json)
{
    std::vector<std::string> objects;
    // Assumes each object sits on a single line. The greedy [^\n]* runs to the last '}' on that
    // line.
    const std::regex object ("\\{[^\n]*\\}");
    for (auto it = std::sregex_iterator (json.begin(), json.end(), object); it != std::sregex_iterator(); ++it)
        objects.push_back (it->str());
    return objects;
}

/** The raw JSON value of `field` in one object (strings keep their quotes). */
std::string jsonField (const std::string& object, const std::string& field)
{
    std::smatch match;
    // The value is either a quoted string that may contain backslash escapes, or everything up to
    // the next comma or closing brace. For example, "note": "a\"b" yields "a\"b" with its quotes
    // and escape kept, and "starred": false yields false. The "(missing)" result keeps an absent
    // field distinct from an empty value.
    const std::regex value ("\"" + field + "\": (\"(\\\\.|[^\"\\\\])*\"|[^,}]*)");
    return std::regex_search (object, match, value) ? match[1].str() : std::string ("(missing)");
}

// Codes come back with their JSON quotes, which is why the tests compare them through quotedCode.
std::vector<std::string> codesIn (const std::string& json)
{
    std::vector<std::string> codes;
    for (const auto& object : jsonObjects (json))
        codes.push_back (jsonField (object, "code"));
    return codes;
}

std::string quotedCode (const std::string& code) { return "\"" + code + "\""; }

int lineCount (const std::string& text) { return (int) std::count (text.begin(), text.end(), '\n'); }

/** Runs SQL on the library as any other program could. */
void changeLibrary (const std::string& sql)
{
    sqlite3* db = nullptr;
    // Opens the tool's library read-write without SQLITE_OPEN_CREATE, so a tool run must have
    // created the file first.
    ASSERT_EQ (sqlite3_open_v2 (SoundLibrary::defaultFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* error = nullptr;
    // Any SQLite message is added to the failure and then freed. sqlite3_free accepts null.
    EXPECT_EQ (sqlite3_exec (db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free (error);
    sqlite3_close (db);
}

using LibraryCommands = ToolTest;

TEST_F (LibraryCommands, HistoryListsTheToolsSoundsNewestFirstWithOriginAndParent)
{
    storeKey ("kivo library test");
    const auto out = path ("sounds");
    const auto first = kivo ({ "new", "--category", "bass", "--style", "dub", "--out", out });
    const auto second = kivo ({ "new", "--category", "atmos", "--out", out });
    ASSERT_EQ (first.status, 0) << first.err;
    ASSERT_EQ (second.status, 0) << second.err;
    // Each code is read from its run's "sound" summary line.
    const auto firstCode = summaryValue (first.out, "sound"), secondCode = summaryValue (second.out, "sound");
    // vary takes the first sound's patch file and makes a variation whose parent is the first
    // code.
    const auto varied = kivo ({ "vary", out + "/" + firstCode + "/patch.txt", "--out", out });
    ASSERT_EQ (varied.status, 0) << varied.err;
    const auto variedCode = summaryValue (varied.out, "sound");
    EXPECT_EQ (first.err + second.err + varied.err, "") << "recording is silent when it works";

    const auto json = kivo ({ "history", "--json" });
    ASSERT_EQ (json.status, 0) << json.err;
    const auto objects = jsonObjects (json.out);
    // Newest first: the variation, then the second sound, then the first.
    ASSERT_EQ (codesIn (json.out), (std::vector<std::string> { quotedCode (variedCode), quotedCode (secondCode), quotedCode (firstCode) }));
    struct Expected { const char* parent; const char* kind; const char* category; const char* style; };
    // A nullptr parent stands for the first sound's quoted code, which the loop fills in; the two
    // new sounds have a JSON null parent. The second sound asked only for a category, and its
    // expected style is "deep".
    const Expected expected[] = {
        { nullptr, "\"variation\"", "\"bass\"", "\"dub\"" },
        { "null", "\"new\"", "\"atmos\"", "\"deep\"" },
        { "null", "\"new\"", "\"bass\"", "\"dub\"" },
    };
    for (std::size_t i = 0; i < objects.size(); ++i)
    {
        SCOPED_TRACE (objects[i]);
        EXPECT_EQ (jsonField (objects[i], "parent"), expected[i].parent ? expected[i].parent : quotedCode (firstCode));
        EXPECT_EQ (jsonField (objects[i], "origin"), "\"tool\"");
        EXPECT_EQ (jsonField (objects[i], "kind"), expected[i].kind);
        EXPECT_EQ (jsonField (objects[i], "category"), expected[i].category);
        EXPECT_EQ (jsonField (objects[i], "style"), expected[i].style);
        EXPECT_EQ (jsonField (objects[i], "starred"), "false");
        EXPECT_NE (jsonField (objects[i], "character"), "(missing)");
        // The time must be UTC with milliseconds and a trailing Z, and its year must begin with
        // "20".
        EXPECT_TRUE (std::regex_match (jsonField (objects[i], "time"), std::regex ("\"20\\d\\d-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z\"")));
    }

    // The lines show what the summary showed when each sound was made.
    const auto lines = kivo ({ "history" });
    ASSERT_EQ (lines.status, 0) << lines.err;
    for (const auto* made : { &first, &second, &varied })
    {
        const auto code = summaryValue (made->out, "sound");
        std::smatch line;
        // Finds the history line that begins with this code.
        ASSERT_TRUE (std::regex_search (lines.out, line, std::regex ("(^|\n)(" + code + " [^\n]*)"))) << lines.out;
        const auto text = line[2].str();
        // Each value must stand between two-space column gaps, as in the summary. Tempo is
        // searched for without the gaps.
        for (const auto* label : { "category", "style", "character", "key" })
            EXPECT_NE (text.find ("  " + summaryValue (made->out, label) + "  "), std::string::npos) << label << ": " << text;
        EXPECT_NE (text.find (summaryValue (made->out, "tempo")), std::string::npos) << text;
        EXPECT_TRUE (text.ends_with ("tool")) << text;
    }

    // No sound came from the plugin, so the result is an empty array. The category filter ignores
    // case: "Bass" finds both bass sounds.
    EXPECT_EQ (kivo ({ "history", "--origin", "plugin", "--json" }).out, "[]\n");
    EXPECT_EQ (codesIn (kivo ({ "history", "--category", "Bass", "--json" }).out),
               (std::vector<std::string> { quotedCode (variedCode), quotedCode (firstCode) }));
}

// A recorded sound comes back as it was made, not as a new search of its code would make it: a
// variation (which no search makes), and a sound whose patch is no longer what the search gives.
TEST_F (LibraryCommands, RecallRebuildsTheRecordedSoundByteForByte)
{
    storeKey ("kivo library test");
    const auto out = path ("sounds");
    const auto made = kivo ({ "new", "--category", "sequence", "--style", "hypnotic", "--out", out });
    ASSERT_EQ (made.status, 0) << made.err;
    const auto code = summaryValue (made.out, "sound");
    const auto varied = kivo ({ "vary", out + "/" + code + "/patch.txt", "--out", out });
    ASSERT_EQ (varied.status, 0) << varied.err;
    const auto variedCode = summaryValue (varied.out, "sound");

    // The patch as the search wrote it to the sound's folder.
    const auto searched = readText (out + "/" + code + "/patch.txt");
    // Replacing the wamix line gives a patch that no search for this code makes. ASSERT_NE
    // confirms the line was present.
    const auto altered = std::regex_replace (searched, std::regex ("\nwamix=[^\n]*\n"), "\nwamix=0.5\n");
    ASSERT_NE (altered, searched);
    // After this, the library row holds a patch that differs from what a fresh search gives.
    changeLibrary ("UPDATE sounds SET patch = '" + altered + "' WHERE code = '" + code + "'");

    // The altered patch makes another preview; melody, drums and kit are the sound's own.
    struct Case { std::string code; std::string patch; std::vector<std::string> differing; std::string summary; };
    // For the variation, everything matches its folder. For the altered sound, patch.txt holds the
    // altered text and preview.wav is rendered from it, so both files differ while the rest match.
    const Case cases[] = {
        { variedCode, readText (out + "/" + variedCode + "/patch.txt"), {}, varied.out },
        { code, altered, { "patch.txt", "preview.wav" }, made.out },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        const auto recalled = path ("recalled-" + c.code);
        const auto recall = kivo ({ "recall", c.code, "--out", recalled });
        ASSERT_EQ (recall.status, 0) << recall.err;
        EXPECT_EQ (recall.err, "");
        // The recalled folder must hold the same file names as the folder that was made.
        EXPECT_EQ (listing (recalled + "/" + c.code), listing (out + "/" + c.code));
        EXPECT_EQ (readText (recalled + "/" + c.code + "/patch.txt"), c.patch);
        for (const auto* label : { "parent", "category", "style", "key", "tempo", "loudness", "true peak" })
            EXPECT_EQ (summaryValue (recall.out, label), summaryValue (c.summary, label)) << label;
        for (const auto& file : listing (out + "/" + c.code))
        {
            // Files not listed in differing must match byte for byte. is_regular_file skips
            // subfolders.
            const bool same = std::find (c.differing.begin(), c.differing.end(), file) == c.differing.end();
            if (same && fs::is_regular_file (out + "/" + c.code + "/" + file))
            {
                EXPECT_EQ (readText (recalled + "/" + c.code + "/" + file), readText (out + "/" + c.code + "/" + file)) << file;
            }
        }
    }

    // With the flags it was made with, the sound is searched for again, as before there was a library.
    const auto search = kivo ({ "recall", code, "--category", "sequence", "--style", "hypnotic", "--out", path ("searched") });
    ASSERT_EQ (search.status, 0) << search.err;
    EXPECT_EQ (readText (path ("searched/" + code + "/patch.txt")), searched);
}

// Without its row, a recall would search with counters and choices that are not the sound's own and
// hand back another sound under its code: it is refused unless the user gives the flags.
TEST_F (LibraryCommands, RecallRefusesACodeWithoutARowAndAnotherKey)
{
    storeKey ("kivo library test");
    const auto made = kivo ({ "new", "--out", path ("sounds") });
    ASSERT_EQ (made.status, 0) << made.err;
    const auto code = summaryValue (made.out, "sound");
    const auto second = kivo ({ "new", "--category", "bass", "--style", "dub", "--out", path ("sounds") });
    ASSERT_EQ (second.status, 0) << second.err;
    const auto lostCode = summaryValue (second.out, "sound");
    // As a crash between the sound's folder and its row leaves it.
    changeLibrary ("DELETE FROM sounds WHERE code = '" + lostCode + "'");

    // One code that was never made, and one that was made but whose row is gone.
    for (const auto& unknown : { std::string ("AB23CDE45"), lostCode })
    {
        SCOPED_TRACE (unknown);
        const auto refused = kivo ({ "recall", unknown, "--out", path ("unknown") });
        // Status 1 rather than 2: the arguments are valid, but the library cannot answer.
        EXPECT_EQ (refused.status, 1);
        EXPECT_EQ (refused.out, "");
        EXPECT_EQ (lineCount (refused.err), 1) << refused.err;
        EXPECT_NE (refused.err.find (unknown + " is not in the sound library"), std::string::npos) << refused.err;
        // The message names the flags with which a search could rebuild the sound.
        EXPECT_NE (refused.err.find ("--category"), std::string::npos) << refused.err;
        EXPECT_NE (refused.err.find ("--melody-counter"), std::string::npos) << refused.err;
        EXPECT_FALSE (fs::exists (path ("unknown")));
    }

    // With the flags its summary showed, the lost sound comes back as it was.
    const auto recall = summaryValue (second.out, "recall");
    // The summary's "recall" value is a complete command line beginning "kivo recall ".
    ASSERT_EQ (recall.rfind ("kivo recall ", 0), 0u) << second.out;
    std::vector<std::string> arguments;
    // substr(5) drops "kivo " so the words begin with the command. Splitting on whitespace assumes
    // no argument holds a space.
    std::istringstream words (recall.substr (5));
    for (std::string word; words >> word;)
        arguments.push_back (word);
    arguments.insert (arguments.end(), { "--out", path ("flags") });
    const auto searched = kivo (arguments);
    ASSERT_EQ (searched.status, 0) << searched.err;
    // An identical preview.wav shows that the same sound came back.
    EXPECT_EQ (readText (path ("flags/" + lostCode + "/preview.wav")), readText (path ("sounds/" + lostCode + "/preview.wav")));

    // The groove comes from the key: with another key the recorded sound cannot come back whole.
    const auto otherKey = kivo ({ "recall", code, "--key-text", "someone else", "--out", path ("other") });
    // Another key is an argument error (status 2), unlike an unknown code (status 1).
    EXPECT_EQ (otherKey.status, 2);
    EXPECT_EQ (lineCount (otherKey.err), 1) << otherKey.err;
    EXPECT_NE (otherKey.err.find ("another key"), std::string::npos) << otherKey.err;
    EXPECT_FALSE (fs::exists (path ("other")));
}

TEST_F (LibraryCommands, StarsAndNotesAreKeptAndShown)
{
    storeKey ("kivo library test");
    const auto made = kivo ({ "new", "--out", path ("sounds") });
    ASSERT_EQ (made.status, 0) << made.err;
    const auto code = summaryValue (made.out, "sound");
    const auto other = summaryValue (kivo ({ "new", "--out", path ("sounds") }).out, "sound");

    EXPECT_EQ (kivo ({ "star", code }).status, 0);
    // The note mixes a quote, a backslash, a newline, a tab, the control bytes 0x01, 0x1f and
    // 0x7f, a valid two-byte UTF-8 é, and a lone 0xff byte that is not valid UTF-8.
    std::string note = "for the \"dub\" track\\\nbar 2\t\x01\x1f\x7f end \xc3\xa9 \xff";
    const auto noted = kivo ({ "note", code, note });
    ASSERT_EQ (noted.status, 0) << noted.err;

    const auto starred = kivo ({ "history", "--starred", "--json" });
    ASSERT_EQ (codesIn (starred.out), std::vector<std::string> { quotedCode (code) });
    const auto object = jsonObjects (starred.out).at (0);
    EXPECT_EQ (jsonField (object, "starred"), "true");
    EXPECT_EQ (jsonField (object, "note"),
               "\"for the \\\"dub\\\" track\\\\\\nbar 2\\t\\u0001\\u001f\\u007f end \xc3\xa9 \\ufffd\"");
    // The table shows the star and the note on the sound's one line: breaks and tabs as spaces, what
    // could act on the terminal escaped, and a long note cut short.
    ASSERT_EQ (kivo ({ "note", other, "a note long enough to need cutting short, since the table has one line" }).status, 0);
    const auto lines = kivo ({ "history" }).out;
    EXPECT_NE (lines.find ("origin  star  note\n"), std::string::npos) << lines;
    // In the table, the newline and the tab each become a space, and the control and invalid bytes
    // are shown as \xNN.
    EXPECT_NE (lines.find ("tool    *     for the \"dub\" track\\ bar 2 \\x01\\x1f\\x7f end \xc3\xa9 \\xff\n"), std::string::npos) << lines;
    // The long note keeps its first 39 characters, followed by an ellipsis (U+2026).
    EXPECT_NE (lines.find ("tool          a note long enough to need cutting shor\u2026\n"), std::string::npos) << lines;
    // An empty note clears the note.
    ASSERT_EQ (kivo ({ "note", other, "" }).status, 0);

    EXPECT_EQ (kivo ({ "unstar", code.c_str() }).status, 0);
    EXPECT_EQ (kivo ({ "history", "--starred", "--json" }).out, "[]\n");
    EXPECT_EQ (kivo ({ "note", code, "" }).status, 0);
    // Both notes are cleared by now, so the newest sound's note reads back as an empty string
    // rather than null or missing.
    EXPECT_EQ (jsonField (jsonObjects (kivo ({ "history", "--limit", "1", "--json", "--since", "2000-01-01" }).out).at (0), "note"), "\"\"");
}

// Any program may write the library: what it holds reaches the terminal as text, never as commands to it.
TEST_F (LibraryCommands, HistoryShowsControlCharactersOfTheLibraryEscaped)
{
    storeKey ("kivo library test");
    ASSERT_EQ (kivo ({ "new", "--out", path ("sounds") }).status, 0);
    // Clear the screen, set the window title, and a C1 control sequence introducer (U+009B).
    changeLibrary ("UPDATE sounds SET code = 'AB' || char (27) || ']0;owned' || char (7), "
                   "scale = char (27) || '[2J' || char (155) || 'minor', origin = 'tool'");

    const auto lines = kivo ({ "history" });
    ASSERT_EQ (lines.status, 0) << lines.err;
    // Checks every output byte: no C0 control other than newline, no DEL, and no UTF-8-encoded C1
    // control (C2 followed by 80..9F).
    for (std::size_t i = 0; i < lines.out.size(); ++i)
    {
        const auto c = (unsigned char) lines.out[i];
        EXPECT_TRUE (c >= 0x20 || c == '\n') << "control byte " << (int) c << " at " << i;
        EXPECT_NE (c, 0x7f);
        if (c == 0xc2 && i + 1 < lines.out.size())
        {
            EXPECT_GE ((unsigned char) lines.out[i + 1], 0xa0) << "C1 control at " << i;
        }
    }
    // ESC and BEL are shown as \x1b and \x07. The C1 character is shown as its two UTF-8 bytes,
    // each escaped.
    EXPECT_NE (lines.out.find ("AB\\x1b]0;owned\\x07"), std::string::npos) << lines.out;
    EXPECT_NE (lines.out.find ("\\x1b[2J\\xc2\\x9bminor"), std::string::npos) << lines.out;
}

// A level no meter gives, written into the library by another program, is shown in full wherever the
// tool shows a recorded loudness, not cut short or filled with stray bytes.
TEST_F (LibraryCommands, ALoudnessBeyondAnyMeterIsShownInFull)
{
    storeKey ("kivo library test");
    ASSERT_EQ (kivo ({ "new", "--out", path ("sounds") }).status, 0);
    // 1e40 is far beyond any meter reading. The expected text is the double nearest 1e40, written
    // out in fixed notation with one decimal.
    changeLibrary ("UPDATE sounds SET loudness_lufs = 1e40");
    const std::string shown = "10000000000000000303786028427003666890752.0 LUFS";

    const auto history = kivo ({ "history" });
    ASSERT_EQ (history.status, 0) << history.err;
    EXPECT_NE (history.out.find (shown), std::string::npos) << history.out;
    // gallery writes index.html into the folder it is given.
    const auto gallery = kivo ({ "gallery", path ("sounds") });
    ASSERT_EQ (gallery.status, 0) << gallery.err;
    EXPECT_NE (readText (path ("sounds") + "/index.html").find (shown), std::string::npos);
}

TEST_F (LibraryCommands, UnknownCodesAndBadFiltersAreRefusedWithOneLine)
{
    storeKey ("kivo library test");
    ASSERT_EQ (kivo ({ "new", "--out", path ("sounds") }).status, 0);
    // The library's bytes are kept so the test can show that none of the refusals wrote to it.
    const auto library = readText (SoundLibrary::defaultFile());

    // A 20000-character note is refused. "random" is a valid generate category but not a history
    // filter. Impossible calendar dates are refused, and a limit must be a positive whole number.
    const std::vector<std::vector<std::string>> refused {
        { "star", "AB23CDE45" },
        { "unstar", "AB23CDE45" },
        { "note", "AB23CDE45", "text" },
        { "star", "../../etc" },
        { "note", "AB23CDE45", std::string (20000, 'n') },
        { "history", "--category", "random" },
        { "history", "--category", "7" },
        { "history", "--style", "techno" },
        { "history", "--character", "bright" },
        { "history", "--origin", "daw" },
        { "history", "--since", "yesterday" },
        { "history", "--since", "2026-02-30" },
        { "history", "--limit", "0" },
        { "history", "--limit", "-3" },
        { "history", "--limit", "ten" },
        { "history", "--limit", "1e3" },
    };
    for (const auto& arguments : refused)
    {
        const auto run = kivo (arguments);
        SCOPED_TRACE (arguments[0] + " " + arguments[1]);
        EXPECT_EQ (run.status, 2);
        EXPECT_EQ (lineCount (run.err), 1) << run.err;
        EXPECT_EQ (run.out, "");
    }
    // None of the refusals changed the library file.
    EXPECT_EQ (readText (SoundLibrary::defaultFile()), library);

    // Before any sound is made there is no library, and asking for a star does not make one.
    fs::remove_all (SoundLibrary::defaultFile().parent_path());
    // Starring an unknown code is an argument error even when no library exists.
    EXPECT_EQ (kivo ({ "star", "AB23CDE45" }).status, 2);
    EXPECT_EQ (kivo ({ "history", "--json" }).out, "[]\n");
    EXPECT_FALSE (fs::exists (SoundLibrary::defaultFile()));
}

void writeGarbage (const fs::path& file)
{
    // Fixed seed, so every run writes the same 32 KiB of bytes.
    std::mt19937 random (14);
    std::string bytes (32 * 1024, '\0');
    for (auto& b : bytes)
        b = (char) random();
    std::ofstream (file, std::ios::binary) << bytes;
}

// Makes a valid library by opening and closing a SoundLibrary, then raises user_version and every
// library_info value to one past currentVersion. The sqlite3 return codes are not checked.
void writeNewerLibrary (const fs::path& file)
{
    { SoundLibrary library (file); }
    sqlite3* db = nullptr;
    sqlite3_open (file.c_str(), &db);
    const auto newer = std::to_string (librarySchema::currentVersion + 1);
    sqlite3_exec (db, ("PRAGMA user_version = " + newer + "; UPDATE library_info SET value = " + newer).c_str(), nullptr, nullptr, nullptr);
    sqlite3_close (db);
}

// The library is a convenience: a library that cannot be written never costs a sound.
TEST_F (LibraryCommands, ALibraryThatCannotBeWrittenIsReportedOnceAndKept)
{
    struct Case { const char* name; void (*make) (const fs::path&); const char* reason; };
    const Case cases[] = {
        { "garbage", writeGarbage, "damaged" },
        { "a newer layout", writeNewerLibrary, "newer Kivo" },
    };
    storeKey ("kivo library test");
    const auto file = SoundLibrary::defaultFile();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from a fresh library folder that holds only the prepared file.
        fs::remove_all (file.parent_path());
        fs::create_directories (file.parent_path());
        c.make (file);
        const auto before = readText (file);

        const auto made = kivo ({ "new", "--out", path (std::string ("sounds-") + c.name) });
        // The sound is still made: status 0 and a preview.wav on disk.
        EXPECT_EQ (made.status, 0) << made.err;
        const auto code = summaryValue (made.out, "sound");
        EXPECT_TRUE (fs::exists (path (std::string ("sounds-") + c.name + "/" + code + "/preview.wav")));
        // Exactly one warning line, naming the reason and the library's path.
        EXPECT_EQ (lineCount (made.err), 1) << made.err;
        EXPECT_NE (made.err.find ("warning"), std::string::npos) << made.err;
        EXPECT_NE (made.err.find (c.reason), std::string::npos) << made.err;
        EXPECT_NE (made.err.find (file.string()), std::string::npos) << made.err;

        const auto history = kivo ({ "history" });
        // Commands that need the library exit with status 1 and one line.
        EXPECT_EQ (history.status, 1);
        EXPECT_EQ (lineCount (history.err), 1) << history.err;
        EXPECT_EQ (kivo ({ "star", code }).status, 1);

        // Recall says why it cannot know the sound, and works from the flags alone.
        const auto recall = kivo ({ "recall", code, "--out", path (std::string ("recalled-") + c.name) });
        EXPECT_EQ (recall.status, 1) << recall.err;
        EXPECT_EQ (lineCount (recall.err), 1) << recall.err;
        EXPECT_NE (recall.err.find ("--melody-counter"), std::string::npos) << recall.err;
        // A choice flag makes recall search, so it works without the library.
        const auto flags = kivo ({ "recall", code, "--style", "deep", "--out", path (std::string ("recalled-") + c.name) });
        EXPECT_EQ (flags.status, 0) << flags.err;

        // The file is compared with the bytes read before any run.
        EXPECT_EQ (readText (file), before) << "the file is never written over";
    }
}

// Names in directory order, each followed by a space. Since that order is not fixed, the test
// sorts the words before comparing longer listings.
std::string joinedListing (const fs::path& root)
{
    std::string text;
    for (const auto& entry : fs::directory_iterator (root))
        text += entry.path().filename().string() + " ";
    return text;
}

/** Fills what is left of the disk under `folder` with one file. */
bool fillDisk (const fs::path& folder)
{
    std::ofstream filler (folder / "filler", std::ios::binary);
    const std::string block (4096, 'f');
    for (int i = 0; i < 1 << 20 && filler.write (block.data(), (std::streamsize) block.size()); ++i)
        filler.flush();
    return true;
}

// A library in a folder that cannot be written, or on a full disk, still lists and recalls its sounds;
// nothing is left beside it, and a change that cannot be made says why in plain words.
TEST_F (LibraryCommands, AReadOnlyOrFullLibraryStillReadsAndLeavesNothingBehind)
{
    storeKey ("kivo library test");
    const auto made = kivo ({ "new", "--out", path ("sounds") });
    ASSERT_EQ (made.status, 0) << made.err;
    const auto code = summaryValue (made.out, "sound");
    const auto file = SoundLibrary::defaultFile();
    const auto libraryFolder = file.parent_path();
    const auto library = readText (file);
    // Before the cases, the folder holds only sounds.db, with no journal or temporary files beside
    // it.
    ASSERT_EQ (joinedListing (libraryFolder), "sounds.db ");

    struct Case { const char* name; std::function<bool()> prepare; const char* listing; const char* changeFails; };
    const Case cases[] = {
        { "read-only folder", [&] { return mountReadOnly (libraryFolder); }, "sounds.db ", "it cannot be written" },
        { "full disk", [&]
          {
              // A 1 MiB disk mounted over the folder hides the library file, so the saved bytes
              // are written into it before the rest of the disk is filled.
              if (! mountSmallDisk (libraryFolder, 1 << 20))
                  return false;
              writeText (file, library);
              return fillDisk (libraryFolder);
          },
          nullptr, "the disk is full" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // This listing is taken after the tool's run and comes back as history->seen.
        const auto seeFolder = [&] { return joinedListing (libraryFolder); };
        const auto history = kivoWithMounts ({ "history", "--json" }, c.prepare, seeFolder);
        // An empty result means the mounts could not be made in this environment.
        if (! history)
            GTEST_SKIP() << "no mount namespace here to make a " << c.name << " in";
        EXPECT_EQ (history->status, 0) << history->err;
        EXPECT_EQ (history->err, "");
        EXPECT_EQ (codesIn (history->out), std::vector<std::string> { quotedCode (code) });
        // The full-disk case also holds the filler file.
        const auto expected = c.listing != nullptr ? std::string (c.listing) : std::string ("filler sounds.db ");
        std::vector<std::string> seen, wanted;
        std::istringstream seenWords (history->seen), wantedWords (expected);
        for (std::string w; seenWords >> w;)
            seen.push_back (w);
        for (std::string w; wantedWords >> w;)
            wanted.push_back (w);
        std::sort (seen.begin(), seen.end());
        std::sort (wanted.begin(), wanted.end());
        EXPECT_EQ (seen, wanted) << "nothing left beside the library";

        // Recall reads the row under the same preparation.
        const auto recalled = kivoWithMounts ({ "recall", code, "--out", path (std::string ("recalled-") + c.name) }, c.prepare);
        ASSERT_TRUE (recalled);
        EXPECT_EQ (recalled->status, 0) << recalled->err;
        EXPECT_EQ (readText (path (std::string ("recalled-") + c.name + "/" + code + "/preview.wav")),
                   readText (path ("sounds/" + code + "/preview.wav")));

        const auto star = kivoWithMounts ({ "star", code }, c.prepare);
        ASSERT_TRUE (star);
        EXPECT_EQ (star->status, 1);
        EXPECT_EQ (lineCount (star->err), 1) << star->err;
        // The message says in plain words why the change failed.
        EXPECT_NE (star->err.find (c.changeFails), std::string::npos) << star->err;
    }
    // The real library file is unchanged after both cases.
    EXPECT_EQ (readText (file), library);
}

// A row without a folder can be recalled, a folder without a row cannot: the row goes in first, and a
// run clears away the staging folders that killed runs left (a live run's is locked, and kept).
TEST_F (LibraryCommands, TheRowGoesInBeforeTheFolderAndAbandonedStagingIsCleared)
{
    storeKey ("kivo library test");
    const auto out = path ("sounds");
    Identity identity;
    // The identity's sounds count is the counter for the next new sound's code.
    identity.load();
    const auto nextCode = SoundGenerator (identity.key).makeCode ((std::uint64_t) identity.sounds);
    // The sound's folder cannot be put in place: its name is taken.
    fs::create_directories (out + "/" + nextCode);
    // A staging folder that no run holds, so the tool must remove it.
    fs::create_directories (out + "/.kivo-partial-abandon/kit");
    writeText (out + "/.kivo-partial-abandon/kit/Kick.wav", "half a kick");
    fs::create_directories (out + "/.kivo-partial-livexx");
    // An exclusive lock on this staging folder stands for a live run. LOCK_NB makes the test fail
    // instead of waiting if the lock is taken.
    const int live = ::open ((out + "/.kivo-partial-livexx").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE (live, 0);
    ASSERT_EQ (::flock (live, LOCK_EX | LOCK_NB), 0);

    const auto made = kivo ({ "new", "--category", "bass", "--out", out });
    // Putting the folder in place fails with status 1, yet the row was already recorded.
    EXPECT_EQ (made.status, 1);
    EXPECT_NE (made.err.find ("already exists"), std::string::npos) << made.err;
    EXPECT_EQ (codesIn (kivo ({ "history", "--json" }).out), std::vector<std::string> { quotedCode (nextCode) });
    const auto recalled = kivo ({ "recall", nextCode, "--out", path ("recalled") });
    EXPECT_EQ (recalled.status, 0) << recalled.err;
    // Recall rebuilds the sound from its row alone.
    EXPECT_EQ (summaryValue (recalled.out, "category"), "Bass");

    EXPECT_FALSE (fs::exists (out + "/.kivo-partial-abandon"));
    EXPECT_TRUE (fs::exists (out + "/.kivo-partial-livexx"));
    ::close (live);
}

// While another program holds the library locked, a batch never waits sound by sound: its rows wait
// beside the library, one warning says so, and the next run records them.
TEST_F (LibraryCommands, ALockedLibraryNeverStallsABatchAndItsSoundsAreRecordedLater)
{
    storeKey ("kivo library test");
    const auto first = kivo ({ "new", "--out", path ("sounds") });
    ASSERT_EQ (first.status, 0) << first.err;

    sqlite3* holder = nullptr;
    // BEGIN IMMEDIATE takes the write lock, and holder keeps it until the child has ended.
    ASSERT_EQ (sqlite3_open (SoundLibrary::defaultFile().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ (sqlite3_exec (holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto log = path ("locked.txt");
    // The child sends stdout and stderr to files and execs the tool. 127 marks a failed exec.
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        std::freopen (log.c_str(), "w", stdout);
        std::freopen ((log + ".err").c_str(), "w", stderr);
        ::execl (KIVO_TOOL, KIVO_TOOL, "new", "--count", "3", "--jobs", "1", "--out", path ("locked").c_str(), (char*) nullptr);
        ::_exit (127);
    }
    int status = 0;
    ::waitpid (pid, &status, 0);
    // The lock is released only after the child has exited, so the whole batch ran against the
    // locked library.
    sqlite3_exec (holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close (holder);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    const auto err = readText (log + ".err");
    // Progress lines of the form "kivo: n/3 ..." are removed. What remains must begin with the
    // warning and be a single line.
    EXPECT_EQ (std::regex_replace (err, std::regex ("kivo: [0-9]/3 [^\n]*\n"), "").find ("kivo: warning: 3 sounds wait"), 0u) << err;
    EXPECT_EQ (lineCount (std::regex_replace (err, std::regex ("kivo: [0-9]/3 [^\n]*\n"), "")), 1) << err;
    std::vector<std::string> lockedCodes;
    for (const auto& entry : fs::directory_iterator (path ("locked")))
        lockedCodes.push_back (quotedCode (entry.path().filename().string()));
    // One folder per sound, three in all.
    ASSERT_EQ (lockedCodes.size(), 3u);

    // The next run records the three waiting rows without any message.
    const auto next = kivo ({ "new", "--out", path ("sounds") });
    ASSERT_EQ (next.status, 0) << next.err;
    EXPECT_EQ (next.err, "");
    auto recorded = codesIn (kivo ({ "history", "--json" }).out);
    for (const auto& code : lockedCodes)
        EXPECT_NE (std::find (recorded.begin(), recorded.end(), code), recorded.end()) << code;
    // Five rows: the first sound, the three that waited, and this run's sound.
    EXPECT_EQ (recorded.size(), 5u);
    // A second history gives the same list, so the waiting rows were not recorded twice.
    EXPECT_EQ (codesIn (kivo ({ "history", "--json" }).out), recorded) << "recorded once";
}

// Separate kivo processes, started together, each take a code and record their sound.
TEST_F (LibraryCommands, EightProcessesAtOnceLeaveOneRowPerSound)
{
    constexpr int numProcesses = 8;
    storeKey ("kivo library test");
    std::vector<pid_t> processes;
    // All children are forked before any wait, so their runs overlap.
    for (int i = 0; i < numProcesses; ++i)
    {
        const auto log = path ("run-" + std::to_string (i) + ".txt");
        const auto out = path ("sounds-" + std::to_string (i));
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            std::freopen (log.c_str(), "w", stdout);
            std::freopen ((log + ".err").c_str(), "w", stderr);
            ::execl (KIVO_TOOL, KIVO_TOOL, "new", "--out", out.c_str(), (char*) nullptr);
            ::_exit (127);
        }
        processes.push_back (pid);
    }
    std::vector<std::string> codes;
    for (int i = 0; i < numProcesses; ++i)
    {
        int status = 0;
        ::waitpid (processes[(std::size_t) i], &status, 0);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
        const auto log = path ("run-" + std::to_string (i) + ".txt");
        // No child printed a warning.
        EXPECT_EQ (readText (log + ".err"), "");
        codes.push_back (quotedCode (summaryValue (readText (log), "sound")));
    }

    auto recorded = codesIn (kivo ({ "history", "--json" }).out);
    std::sort (codes.begin(), codes.end());
    std::sort (recorded.begin(), recorded.end());
    // After sorting, adjacent_find finds any duplicate code.
    EXPECT_EQ (std::adjacent_find (codes.begin(), codes.end()), codes.end()) << "each process took a code of its own";
    // The library holds exactly one row per process and no others.
    EXPECT_EQ (recorded, codes);
}

} // namespace
} // namespace kivo::tool::test
