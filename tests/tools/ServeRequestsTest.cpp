/*
 * Checks what stands between HTTP requests and the sound library in the tool's serving mode. The
 * access guard admits a request only with the server's own token and host, and for changes also
 * its exact origin. Browse query parameters and job bodies are parsed into typed requests, and a
 * bad value throws Failure naming it. A separate check decides which relative names count as files
 * of a sound folder. Each test runs a table of cases and tags every expectation with its case, so
 * a failing row names itself.
 */
#include "kivo/cli/Commands.h"
#include "kivo/serve/AccessGuard.h"
#include "kivo/serve/SoundApi.h"
#include "kivo/serve/SoundFolders.h"
#include "kivo/serve/BrowserJobs.h"

#include <gtest/gtest.h>

namespace kivo::tool::test
{
namespace
{

// Fixed values let the expected host, origin and address be written out literally; the token has
// 32 hex digits, the length the drawn-token test requires.
constexpr int port = 41234;
constexpr const char* token = "00112233445566778899aabbccddeeff";

TEST (ServeGuard, OnlyThePagesOwnRequestsPass)
{
    // Given an explicit token, so rows can present it exactly, shortened or with one digit
    // changed.
    const AccessGuard guard (port, token);
    const std::string host = "127.0.0.1:41234", origin = "http://127.0.0.1:41234";
    // Each sender lists method, host, origin and token in that order; an empty string is how a row
    // leaves a header out, as in the rows without token or origin.
    struct Case { const char* name; RequestSender sender; bool passes; };
    const Case cases[] = {
        { "a read with the token", { "GET", host, "", token }, true },
        { "a change from the page", { "POST", host, origin, token }, true },
        { "no token", { "GET", host, "", "" }, false },
        { "a token one letter off", { "GET", host, "", "00112233445566778899aabbccddeefe" }, false },
        { "the token's start", { "GET", host, "", "0011223344556677" }, false },
        { "another host name for this machine", { "GET", "localhost:41234", "", token }, false },
        { "a name a foreign site points here", { "GET", "rebound.example:41234", "", token }, false },
        { "another port", { "GET", "127.0.0.1:41235", "", token }, false },
        { "a change without an origin", { "POST", host, "", token }, false },
        { "a change from another site", { "POST", host, "http://attacker.example", token }, false },
        { "a change from another port", { "POST", host, "http://127.0.0.1:41235", token }, false },
        { "a change from a page that hides its origin", { "POST", host, "null", token }, false },
        { "a delete from another site", { "DELETE", host, "http://attacker.example", token }, false },
    };
    // check returns an empty optional when the request passes, so negating has_value gives the
    // pass flag; the POST whose origin is the text "null" must come back with a value.
    for (const auto& c : cases)
        EXPECT_EQ (! guard.check (c.sender).has_value(), c.passes) << c.name;
    EXPECT_EQ (guard.address(), origin + "/?token=" + token);
}

TEST (ServeGuard, EachServerDrawsItsOwnToken)
{
    // Built without a token, each guard draws its own: two guards on one port must differ, and
    // find_first_not_of returning npos proves the 32 characters are all lowercase hex.
    const AccessGuard first (port), second (port);
    EXPECT_EQ (first.token().size(), 32u);
    EXPECT_NE (first.token(), second.token());
    EXPECT_EQ (first.token().find_first_not_of ("0123456789abcdef"), std::string::npos);
}

TEST (ServeList, AQueryOutOfRangeOrUnknownIsRefusedNamingIt)
{
    // named is text the Failure message must contain: the rejected value, the misspelt key for an
    // unknown parameter, or the phrase "more than once" for a repeated one.
    struct Case { QueryParams params; const char* named; };
    const Case cases[] = {
        { { { "categroy", "bass" } }, "categroy" },
        { { { "category", "techno" } }, "techno" },
        { { { "style", "dub" }, { "style", "raw" } }, "more than once" },
        { { { "key", "H major" } }, "H major" },
        { { { "tempo_min", "fast" } }, "fast" },
        { { { "tempo_max", "1e9" } }, "1e9" },
        { { { "tempo_min", "nan" } }, "nan" },
        { { { "sort", "random" } }, "random" },
        { { { "order", "up" } }, "up" },
        { { { "offset", "-1" } }, "-1" },
        { { { "count", "0" } }, "0" },
        { { { "count", "501" } }, "501" },
        { { { "starred", "yes" } }, "yes" },
    };
    for (const auto& c : cases)
    {
        // Returning at all fails the case; only Failure is caught, so any other exception also
        // fails the test.
        try
        {
            (void) browseQueryFrom (c.params);
            ADD_FAILURE() << c.named << " was taken";
        }
        catch (const Failure& e)
        {
            EXPECT_NE (std::string (e.what()).find (c.named), std::string::npos) << e.what();
        }
    }
}

TEST (ServeList, TheAddressSaysWhatTheLibraryIsAskedFor)
{
    // A token parameter may sit among the browse fields. Category "Bass" becomes index 1, and "c#
    // Natural Minor" splits into root 1 and the lower-cased scale, so names match regardless of
    // case.
    const auto query = browseQueryFrom ({ { "token", token }, { "category", "Bass" }, { "key", "c# Natural Minor" },
                                          { "tempo_min", "118.5" }, { "tempo_max", "124" }, { "note", "dub" }, { "starred", "1" },
                                          { "sort", "loudness" }, { "offset", "120" }, { "count", "30" } });
    EXPECT_EQ (query.filter.category, 1);
    EXPECT_EQ (query.root, 1);
    EXPECT_EQ (query.scale, "natural minor");
    EXPECT_EQ (query.slowest, 118.5);
    EXPECT_EQ (query.fastest, 124.0);
    EXPECT_EQ (query.noteText, "dub");
    EXPECT_TRUE (query.filter.starredOnly);
    // No order parameter was given, so the direction follows the sort: loudness runs loudest
    // first, while sort=code runs ascending.
    EXPECT_EQ (query.order, SoundOrder::loudness);
    EXPECT_FALSE (query.ascending) << "loudest first";
    EXPECT_EQ (query.offset, 120);
    EXPECT_EQ (query.count, 30);
    EXPECT_TRUE (browseQueryFrom ({ { "sort", "code" } }).ascending) << "codes from A on";
}

TEST (ServeJobs, AJobIsVariationsOfACodeOrNewSoundsOfAChoice)
{
    // A job either names a parent code under "vary" with a count, or asks for new sounds by
    // category and style, where "random" is an accepted style.
    const auto varied = jobRequestFrom (R"({"vary": "AB23CDE45", "count": 3})");
    EXPECT_EQ (varied.parent, "AB23CDE45");
    EXPECT_EQ (varied.count, 3);
    const auto made = jobRequestFrom (R"({"category": "bass", "style": "random", "count": 2})");
    EXPECT_EQ (made.category, 1);
    EXPECT_EQ (made.style, "random");
    // Refused bodies include empty text, a non-object, a vary value that is not a code or not a
    // string, counts of 0, 51 or 2.5, an unknown style, a style given with vary, and an unknown
    // key.
    for (const char* bad : { "", "[]", "{\"vary\": \"../etc\"}", "{\"vary\": 3}", "{\"count\": 0}", "{\"count\": 51}",
                             "{\"count\": 2.5}", "{\"style\": \"loud\"}", "{\"vary\": \"AB23CDE45\", \"style\": \"dub\"}",
                             "{\"colour\": \"red\"}" })
        EXPECT_THROW ((void) jobRequestFrom (bad), Failure) << bad;
}

TEST (ServeFiles, OnlyASoundFoldersOwnFileNamesAreFiles)
{
    // Accepted: the fixed top-level files and kit WAVs spelt with each voice's exact capitals,
    // spaces included.
    for (const char* name : { "patch.txt", "melody.mid", "drums.mid", "preview.wav", "kit/Kick.wav", "kit/Open Hat.wav" })
        EXPECT_TRUE (isSoundFileName (name)) << name;
    // Refused: empty, the kit folder itself, any dot segment, a wrong-case kit name, an absolute
    // path, and names outside the sound layout.
    for (const std::string name : { "", "kit", "kit/", "../patch.txt", "kit/../patch.txt", "./patch.txt", "kit/Kick.wav/..",
                                    "kit/kick.wav", "/etc/passwd", "index.html", "gallery-pictures/x.png" })
        EXPECT_FALSE (isSoundFileName (name)) << name;
    // Built with explicit lengths so the NUL stays inside the string; a check that stopped at the
    // NUL would see an accepted name.
    for (const std::string name : { std::string ("patch.txt\0", 10), std::string ("kit/Kick.wav\0.png", 17) })
        EXPECT_FALSE (isSoundFileName (name)) << name;
}

} // namespace
} // namespace kivo::tool::test
