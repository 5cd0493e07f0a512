/*
 * Checks SoundLibrary::browse against a fixed five-sound library: filtering by key, tempo range
 * and note text, ordering by time, code, loudness or tempo, and paging by offset and count.
 * BrowsedLibrary::SetUp records the rows through one writable library on the fixture's file and
 * closes it, so each test opens its own SoundLibrary on the filled file. Every query is checked
 * both before and after addBrowsingIndexes, and the indexes are checked to leave the schema
 * version and older writers alone and to be skipped by read-only libraries.
 */
#include "LibraryFixture.h"

#include "library/SoundBrowsing.h"

#include <cmath>

namespace kivo::test
{
namespace
{

std::vector<std::string> codesOf (const std::vector<SoundRecord>& sounds)
{
    std::vector<std::string> codes;
    for (const auto& s : sounds)
        codes.push_back (s.code);
    return codes;
}

/** Five sounds whose fields take turns, so each filter and order picks out its own set. */
class BrowsedLibrary : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        struct Row { const char* code; const char* time; int root; const char* scale; float tempo; std::optional<double> loudness;
                     const char* note; bool star; };
        // AA44 and CC22 share a time, and the expected lists put CC22 first when newest comes
        // first because it is recorded after AA44; DD11 and BB55 share tempo 124, and CC22 alone
        // has no loudness.
        const Row rows[] = {
            { "DD11", "2026-03-01T10:00:00.000Z", 9, "dorian", 124.0f, -16.5, "", false },
            { "AA44", "2026-03-02T10:00:00.000Z", 2, "natural minor", 118.0f, -14.0, "For the DUB track", true },
            { "CC22", "2026-03-02T10:00:00.000Z", 9, "dorian", 132.0f, std::nullopt, "100% sure_not", false },
            { "BB55", "2026-03-03T10:00:00.000Z", 9, "phrygian", 124.0f, -18.25, "dub-ish", false },
            { "EE33", "2026-03-04T10:00:00.000Z", 2, "natural minor", 98.5f, -12.0, "", true },
        };
        // The library is destroyed when SetUp returns, so its connection is closed before a test
        // opens the file again.
        SoundLibrary library (file);
        for (const auto& row : rows)
        {
            auto r = sampleRecord (row.code, row.time);
            r.root = row.root;
            r.scale = row.scale;
            r.tempo = row.tempo;
            r.loudnessLufs = row.loudness;
            r.note = row.note;
            r.starred = row.star;
            // An ASSERT in SetUp ends the test here if any row fails to record, rather than
            // letting the cases run on a partial library.
            ASSERT_TRUE (library.record (r).ok());
        }
    }
};

TEST_F (BrowsedLibrary, FiltersOrdersAndPagesAlikeWithAndWithoutItsIndexes)
{
    // Starts from a default BrowseQuery and applies one change, so each case states only the
    // fields it sets.
    const auto make = [] (auto change) { BrowseQuery q; change (q); return q; };
    struct Case { const char* name; BrowseQuery query; std::vector<std::string> codes; };
    // Worked example: the tempo range 118 to 124 keeps AA44 (118), DD11 and BB55 (124), drops CC22
    // (132) and EE33 (98.5), and lists them newest first; "0% s" and "_" can only match CC22's
    // note if % and _ are taken as plain characters.
    const Case cases[] = {
        { "newest first", {}, { "EE33", "BB55", "CC22", "AA44", "DD11" } },
        { "oldest first", make ([] (auto& q) { q.ascending = true; }), { "DD11", "AA44", "CC22", "BB55", "EE33" } },
        { "by code", make ([] (auto& q) { q.order = SoundOrder::code; q.ascending = true; }), { "AA44", "BB55", "CC22", "DD11", "EE33" } },
        // A sound without a measured loudness is the quietest there is.
        { "loudest first", make ([] (auto& q) { q.order = SoundOrder::loudness; }), { "EE33", "AA44", "DD11", "BB55", "CC22" } },
        { "same tempo: newest first", make ([] (auto& q) { q.order = SoundOrder::tempo; }), { "CC22", "BB55", "DD11", "AA44", "EE33" } },
        { "key", make ([] (auto& q) { q.root = 9; q.scale = "dorian"; }), { "CC22", "DD11" } },
        { "root alone", make ([] (auto& q) { q.root = 2; }), { "EE33", "AA44" } },
        { "tempo range, both ends in", make ([] (auto& q) { q.slowest = 118.0; q.fastest = 124.0; }), { "BB55", "AA44", "DD11" } },
        { "note text in any case", make ([] (auto& q) { q.noteText = "dub"; }), { "BB55", "AA44" } },
        { "note's % and _ as text", make ([] (auto& q) { q.noteText = "0% s"; }), { "CC22" } },
        { "a wildcard is no wildcard", make ([] (auto& q) { q.noteText = "_"; }), { "CC22" } },
        { "starred with a note", make ([] (auto& q) { q.filter.starredOnly = true; q.noteText = "track"; }), { "AA44" } },
        { "first page", make ([] (auto& q) { q.count = 2; }), { "EE33", "BB55" } },
        { "second page", make ([] (auto& q) { q.count = 2; q.offset = 2; }), { "CC22", "AA44" } },
        { "past the end", make ([] (auto& q) { q.count = 2; q.offset = 5; }), {} },
        { "nothing matches", make ([] (auto& q) { q.noteText = "techno"; }), {} },
    };
    // The unindexed pass must come first: once added, the indexes stay in the file for every later
    // library opened on it.
    for (const bool indexed : { false, true })
    {
        SoundLibrary library (file);
        if (indexed)
            ASSERT_TRUE (library.addBrowsingIndexes());
        for (const auto& c : cases)
            EXPECT_EQ (codesOf (library.browse (c.query)), c.codes) << c.name << (indexed ? " (indexed)" : "");
    }
}

// Browses each order in pages of two at offsets 0, 2 and 4 and expects the joined pages to equal
// one unpaged browse, which holds only if ties are broken the same way on every call.
TEST_F (BrowsedLibrary, PagesOfAnOrderJoinIntoTheWholeListOnce)
{
    SoundLibrary library (file);
    ASSERT_TRUE (library.addBrowsingIndexes());
    for (const auto order : { SoundOrder::time, SoundOrder::code, SoundOrder::loudness, SoundOrder::tempo })
    {
        BrowseQuery whole;
        whole.order = order;
        std::vector<std::string> joined;
        // Three pages of two cover the five sounds; the last page holds one sound.
        for (std::int64_t offset = 0; offset < 6; offset += 2)
        {
            auto page = whole;
            page.offset = offset;
            page.count = 2;
            for (const auto& code : codesOf (library.browse (page)))
                joined.push_back (code);
        }
        EXPECT_EQ (joined, codesOf (library.browse (whole))) << (int) order;
    }
}

TEST_F (BrowsedLibrary, TheIndexesLeaveTheLayoutAsOlderProgramsKnowIt)
{
    {
        SoundLibrary library (file);
        ASSERT_TRUE (library.addBrowsingIndexes());
        // A second call on a library that already has the indexes still reports success.
        ASSERT_TRUE (library.addBrowsingIndexes()) << "a second time finds them there";
    }
    const Raw raw (file);
    // user_version stays at 1 and exactly four schema objects carry the sounds_browse_by_ prefix.
    EXPECT_EQ (raw.text ("PRAGMA user_version"), "1");
    EXPECT_EQ (raw.text ("SELECT count(*) FROM sqlite_schema WHERE name LIKE 'sounds_browse_by_%'"), "4");
    // A program that knows only the first layout writes through them.
    EXPECT_EQ (raw.execute ("UPDATE sounds SET note = 'x' WHERE code = 'DD11'"), SQLITE_OK);
    // Opened after the raw update, so the browse sees the note written outside the library.
    SoundLibrary library (file);
    BrowseQuery q;
    q.noteText = "x";
    EXPECT_EQ (codesOf (library.browse (q)), std::vector<std::string> { "DD11" });
}

TEST_F (BrowsedLibrary, AReadOnlyLibraryBrowsesWithoutTheIndexes)
{
    SoundLibrary reader (file, SoundLibrary::Access::read);
    // A read-only library refuses to add the indexes but still browses all five sounds, and the
    // count below shows nothing was added to the file.
    EXPECT_FALSE (reader.addBrowsingIndexes());
    EXPECT_EQ (reader.browse ({}).size(), 5u);
    const Raw raw (file);
    EXPECT_EQ (raw.text ("SELECT count(*) FROM sqlite_schema WHERE name LIKE 'sounds_browse_by_%'"), "0");
}

} // namespace
} // namespace kivo::test
