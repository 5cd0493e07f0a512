/*
 * Tests the gallery through the kivo tool and through the gallery library's own functions. Tool
 * tests first store a fixed key, make sounds with `kivo new`, then read the page and check each
 * sound's card against the tool's output lines and the files on disk. A card is found by cutting
 * the page from its opening article tag to the closing tag, and pictures are checked by reading
 * the PNG header. Unit tests then feed hand-made signals and damaged WAV bytes straight to the
 * picture, folder-reading and escaping functions.
 */
#include "ToolTest.h"

#include "kivo/gallery/GalleryPage.h"
#include "kivo/gallery/GallerySound.h"
#include "kivo/gallery/PreviewPictures.h"
#include "kivo/render/WavFile.h"

#include "generator/Identity.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <regex>

namespace kivo::tool::test
{
namespace
{

namespace fs = std::filesystem;

// Saves an identity with a fixed text key, so the sounds and codes of the runs that follow come
// from a known key; a failed save is a fatal failure of this helper.
void storeKey()
{
    Identity identity;
    identity.key = UserKey::fromString ("kivo gallery test");
    identity.hasKey = true;
    ASSERT_TRUE (identity.save());
}

// getline drops the final newline, so a text ending in one gives no empty last line and an empty
// text gives no lines; the error-line counts below rely on this.
std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream (text);
    for (std::string line; std::getline (stream, line);)
        lines.push_back (line);
    return lines;
}

/** The card of the sound `code` in the page: the text from its <article> to the closing tag. */
std::string cardOf (const std::string& page, const std::string& code)
{
    // The match includes the quote that closes the id, so a code that is the prefix of another
    // code does not find that other code's card.
    const auto start = page.find ("<article tabindex=\"0\" id=\"sound-" + code + "\"");
    if (start == std::string::npos)
        return {};
    // If no closing tag follows, npos minus start is still past the end, so substr takes the rest
    // of the page.
    return page.substr (start, page.find ("</article>", start) - start);
}

/** Width and height from a PNG file's header, after checking its signature; {0, 0} when it is none. */
std::pair<int, int> pngSize (const std::string& bytes)
{
    const std::string signature = "\x89PNG\r\n\x1a\n";
    // 24 bytes cover the 8-byte signature, the first chunk's length and type at 8 to 15, then
    // width at 16 and height at 20.
    if (bytes.size() < 24 || bytes.compare (0, signature.size(), signature) != 0 || bytes.compare (12, 4, "IHDR") != 0)
        return { 0, 0 };
    const auto word = [&] (std::size_t at)
    {
        // PNG stores integers big-endian; each byte is cast to unsigned char first so that a high
        // byte does not sign-extend into the result.
        return (int) ((unsigned char) bytes[at] << 24 | (unsigned char) bytes[at + 1] << 16 | (unsigned char) bytes[at + 2] << 8
                      | (unsigned char) bytes[at + 3]);
    };
    return { word (16), word (20) };
}

using GalleryCommand = ToolTest;

// Two sounds made in one batch with --gallery must each get a card whose facts, links, player,
// recall command and pictures match its batch line and files; a gallery made again must then drop
// a removed sound.
TEST_F (GalleryCommand, TheGalleryShowsEachSoundWithItsPlayerPicturesFactsLinksAndRecallCommand)
{
    storeKey();
    const auto out = path ("sounds");
    const auto made = kivo ({ "new", "--count", "2", "--jobs", "2", "--gallery", "--out", out });
    ASSERT_EQ (made.status, 0) << made.err;
    // The summary line names the page and how many sounds it shows.
    EXPECT_NE (made.out.find ("gallery    " + out + "/index.html (2 sounds)"), std::string::npos) << made.out;
    const auto page = readText (out + "/index.html");

    // Each batch line holds the code, category, style, character, key, tempo and loudness the card shows.
    const std::regex batchLine (R"(^(\w{9})  (\w+) +(\w+) +(\S+) +(.+?) +(\d+(?:\.\d+)?) bpm +(-?\d+\.\d) LUFS +)");
    int cards = 0;
    for (const auto& line : linesOf (made.out))
    {
        std::smatch m;
        if (! std::regex_search (line, m, batchLine))
            continue;
        ++cards;
        const auto code = m[1].str();
        SCOPED_TRACE (code);
        const auto card = cardOf (page, code);
        ASSERT_FALSE (card.empty());
        // Each fact must be a whole <dd> value, so text elsewhere in the card that merely contains
        // it does not count.
        for (const auto& fact : { m[2].str(), m[3].str(), m[4].str(), m[5].str(), m[6].str() + " bpm", m[7].str() + " LUFS" })
            EXPECT_NE (card.find ("<dd>" + fact + "</dd>"), std::string::npos) << fact << "\n" << card;
        for (const auto* file : { "/patch.txt\"", "/melody.mid\"", "/drums.mid\"", "/kit/\"" })
            EXPECT_NE (card.find ("href=\"" + code + file), std::string::npos) << file;
        EXPECT_NE (card.find ("<audio controls preload=\"none\" src=\"" + code + "/preview.wav\""), std::string::npos);
        EXPECT_NE (card.find ("value=\"kivo recall " + code + "\""), std::string::npos);
        // Each picture is linked lazily from the card and must be a PNG of the shared width and
        // the height defined for its kind.
        for (const auto& [kind, height] : { std::pair { "waveform", waveformHeight }, std::pair { "spectrogram", spectrogramHeight } })
        {
            const auto picture = std::string (pictureFolder) + "/" + code + "-" + kind + ".png";
            EXPECT_NE (card.find ("src=\"" + picture + "\" loading=\"lazy\""), std::string::npos) << kind;
            EXPECT_EQ (pngSize (readText (out + "/" + picture)), std::make_pair (pictureWidth, height)) << picture;
        }
    }
    // Exactly two matching lines means every sound of the batch had its card checked.
    EXPECT_EQ (cards, 2) << made.out;
    EXPECT_EQ (page.find ("http"), std::string::npos) << "nothing is fetched from the network";

    // A sound removed from the folder leaves the next gallery, its pictures with it; nothing else stays behind.
    const auto code = cardOf (page, made.out.substr (0, 9)).empty() ? std::string() : made.out.substr (0, 9);
    ASSERT_FALSE (code.empty());
    fs::remove_all (out + "/" + code);
    const auto again = kivo ({ "gallery", out });
    ASSERT_EQ (again.status, 0) << again.err;
    // An empty error stream shows that the removed folder is not reported as damaged.
    EXPECT_EQ (again.err, "");
    EXPECT_TRUE (cardOf (readText (out + "/index.html"), code).empty());
    EXPECT_FALSE (fs::exists (out + "/" + pictureFolder + "/" + code + "-waveform.png"));
    const auto entries = listing (out);
    // No entry in the folder may start with a dot.
    EXPECT_EQ (std::count_if (entries.begin(), entries.end(), [] (const std::string& e) { return e[0] == '.'; }), 0);
}

// A folder with a damaged or missing file costs one line naming it; the gallery shows the rest, or
// leaves the sound out when its patch cannot be read. Names from the file system stay text.
TEST_F (GalleryCommand, DamagedFoldersCostOneLineEachAndNamesStayText)
{
    storeKey();
    const auto out = path ("sounds");
    const auto made = kivo ({ "new", "--out", out });
    ASSERT_EQ (made.status, 0) << made.err;
    // The code starts at the first non-space after the sixth character of the output.
    const fs::path original = out + "/" + made.out.substr (made.out.find_first_not_of (' ', 6), 9);

    // One damaged copy of the sound: the file to remove or overwrite, whether the card must still
    // appear, and a snippet the card must then lack.
    struct Damage
    {
        const char* folder;
        const char* file;
        const char* contents; // nullptr: the file is removed
        bool shown;
        const char* missingFromCard;
    };
    const Damage damages[] = {
        { "no-patch", "patch.txt", nullptr, false, "" },
        { "not-a-patch", "patch.txt", "hello", false, "" },
        { "cut-preview", "preview.wav", "RIFF\x10\0\0\0WAVE", true, "<audio" },
        { "no-preview", "preview.wav", nullptr, true, "<img" },
        { "bad-melody", "melody.mid", "MThd", true, "melody.mid\"" },
        { "no-kit", "kit", nullptr, true, "/kit/\"" },
    };
    for (const auto& d : damages)
    {
        // Each damaged folder starts as a full copy of the good one, so only the named entry
        // differs; remove_all clears the kit folder as well as a single file.
        fs::copy (original, out + "/" + d.folder, fs::copy_options::recursive);
        const auto file = out + "/" + d.folder + "/" + d.file;
        fs::remove_all (file);
        if (d.contents != nullptr)
            writeText (file, d.contents);
    }
    // A folder named with tag brackets, quotes and an ampersand checks that names are escaped in
    // text and percent-encoded in links.
    const std::string markup = "<img src=x onerror=alert(1)>&'\"";
    fs::copy (original, out + "/" + markup, fs::copy_options::recursive);

    const auto run = kivo ({ "gallery", out });
    ASSERT_EQ (run.status, 0) << run.err;
    const auto lines = linesOf (run.err);
    // One error line per damaged folder, and none for the good copy or the folder with the odd
    // name.
    EXPECT_EQ (lines.size(), std::size (damages)) << run.err;
    const auto page = readText (out + "/index.html");
    for (const auto& d : damages)
    {
        SCOPED_TRACE (d.folder);
        // The folder name between slashes must appear in exactly one line, so each damage is
        // reported once.
        EXPECT_EQ (std::count_if (lines.begin(), lines.end(), [&] (const std::string& l) { return l.find (std::string ("/") + d.folder + "/") != std::string::npos; }), 1);
        // The card id is made from the folder name, so the folder name serves as the code here.
        const auto card = cardOf (page, d.folder);
        EXPECT_EQ (! card.empty(), d.shown);
        if (d.shown)
        {
            EXPECT_EQ (card.find (d.missingFromCard), std::string::npos) << card;
            // A card that is shown names its damaged file in its problem element.
            EXPECT_NE (card.find ("class=\"problem\">" + std::string (d.file) + ": "), std::string::npos) << card;
        }
    }

    EXPECT_EQ (page.find (markup), std::string::npos) << "a folder name must never become markup";
    EXPECT_EQ (page.find ("<img src=x"), std::string::npos);
    EXPECT_NE (page.find ("<h2>&lt;img src=x onerror=alert(1)&gt;&amp;&#39;&quot;</h2>"), std::string::npos);
    EXPECT_NE (page.find ("href=\"%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E%26%27%22/patch.txt\""), std::string::npos)
        << "links are percent-encoded";
}

// A WAV file's lengths are only claims. A preview cut short (a copy broken off) says so instead of
// playing and drawing silence where its end was; a header or a chunk claiming far more than its file
// holds costs no memory for what is not there.
TEST_F (GalleryCommand, APreviewShorterThanItsHeaderSaysIsCutShort)
{
    // The folder is built by hand with a default patch, without running the tool.
    const fs::path root = path ("sounds");
    fs::create_directories (root / "AB23CDE45");
    writeText (root / "AB23CDE45" / "patch.txt", Patch().serialize());
    const std::vector<float> tone (4800, 0.25f);
    // 4800 frames of a constant stereo tone at 48000 Hz, a tenth of a second, written as a
    // complete WAV file.
    const auto whole = wavFile ({ &tone, &tone }, 48000.0);

    const auto readWith = [&] (const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream (root / "AB23CDE45" / "preview.wav", std::ios::binary)
            .write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
        // Each call overwrites preview.wav and reads the folder again, so every case below shares
        // one folder.
        return readSoundFolder (root, "AB23CDE45", std::nullopt, "cut");
    };
    ASSERT_EQ (readWith (whole).entry.preview, "AB23CDE45/preview.wav") << "the whole file plays";

    auto half = whole;
    // Halving the bytes keeps the header's lengths but drops the second half of the samples.
    half.resize (whole.size() / 2);
    // The same header with a rate of 10 MHz and a data chunk of 2 GB: 357 million frames claimed.
    auto claim = whole;
    // Writes the value little-endian, the byte order WAV uses for its integers.
    const auto put32 = [&claim] (std::size_t at, std::uint32_t value)
    {
        for (int b = 0; b < 4; ++b)
            claim[at + (std::size_t) b] = (std::uint8_t) (value >> (8 * b));
    };
    const auto at = [&claim] (const char* tag)
    {
        // The offset of the first occurrence of a four-byte tag.
        return (std::size_t) (std::search (claim.begin(), claim.end(), tag, tag + 4) - claim.begin());
    };
    // The sample rate lies 12 bytes after the fmt tag, past the chunk size, format and channel
    // count; the data chunk's size lies 4 bytes after its tag.
    put32 (at ("fmt ") + 12, 10000000);
    put32 (at ("data") + 4, 0x7ffffff0);
    // A sampler chunk before the format claiming 1.2 GB, in a file of 72 bytes with no samples.
    const std::string chunk ("RIFF\x60\0\0\0WAVEsmplJUNK", 20);
    std::vector<std::uint8_t> sampler (chunk.begin(), chunk.end());
    // Padding with zeros gives the 72-byte file the comment above describes.
    sampler.resize (72);
    // All three files must be refused the same way: no preview link, no pictures, and a cut-short
    // problem.
    for (const auto* bytes : { &half, &claim, &sampler })
    {
        const auto sound = readWith (*bytes);
        EXPECT_TRUE (sound.entry.preview.empty());
        EXPECT_TRUE (sound.pictures.empty());
        EXPECT_NE (std::find (sound.entry.problems.begin(), sound.entry.problems.end(), "preview.wav: cut short"),
                   sound.entry.problems.end());
    }
}

// A page in the folder is replaced only when the gallery wrote it.
TEST_F (GalleryCommand, APageTheGalleryDidNotWriteIsNeverReplaced)
{
    storeKey();
    // A page the gallery did not write, which every run below must leave byte for byte.
    const std::string handWritten = "<!DOCTYPE html>\n<html><head><title>My site</title></head><body>mine</body></html>\n";
    std::filesystem::create_directories (path ("site"));
    writeText (path ("site/index.html"), handWritten);
    const auto empty = kivo ({ "gallery", path ("site") });
    // With only that page in the folder, the gallery fails with one line naming the page and adds
    // nothing to the folder.
    EXPECT_EQ (empty.status, 1);
    EXPECT_EQ (linesOf (empty.err).size(), 1u) << empty.err;
    EXPECT_NE (empty.err.find (path ("site/index.html")), std::string::npos) << empty.err;
    EXPECT_EQ (readText (path ("site/index.html")), handWritten);
    EXPECT_EQ (listing (path ("site")), std::vector<std::string> { "index.html" });

    const auto made = kivo ({ "new", "--count", "2", "--out", path ("site") });
    ASSERT_EQ (made.status, 0) << made.err;
    // Starring the first sound gives the --starred filter exactly one sound to choose.
    ASSERT_EQ (kivo ({ "star", linesOf (made.out)[0].substr (0, 9) }).status, 0);
    for (const auto& arguments : std::vector<std::vector<std::string>> {
             { "gallery", path ("site") }, { "gallery", "--from-library", "--starred", path ("site") } })
    {
        const auto refused = kivo (arguments);
        EXPECT_EQ (refused.status, 1) << arguments[1];
        EXPECT_EQ (readText (path ("site/index.html")), handWritten);
        // A refused gallery also writes no pictures folder.
        EXPECT_FALSE (std::filesystem::exists (path ("site/gallery-pictures"))) << arguments[1];
    }

    // Its own page the gallery replaces, and says so.
    std::filesystem::remove (path ("site/index.html"));
    // With the other page gone the gallery writes its own, and the next run replaces it and says
    // so in its summary.
    ASSERT_EQ (kivo ({ "gallery", path ("site") }).status, 0);
    const auto again = kivo ({ "gallery", "--from-library", "--starred", path ("site") });
    ASSERT_EQ (again.status, 0) << again.err;
    EXPECT_NE (again.out.find ("gallery    " + path ("site/index.html") + " (1 sound; it replaces the gallery written before)"),
               std::string::npos) << again.out;
}

// A library filter without --from-library is a usage error with status 2; from the library only
// the starred sound gets a card, and its files are made again identical to the originals; a filter
// that no sound passes also gives status 2.
TEST_F (GalleryCommand, FromTheLibraryTheFiltersChooseAndMissingFoldersAreRecalledExactly)
{
    storeKey();
    const auto made = kivo ({ "new", "--count", "3", "--out", path ("made") });
    ASSERT_EQ (made.status, 0) << made.err;
    // The second output line gives the sound to star.
    const auto starredCode = linesOf (made.out)[1].substr (0, 9);
    ASSERT_EQ (kivo ({ "star", starredCode }).status, 0);

    const auto refused = kivo ({ "gallery", path ("made"), "--starred" });
    EXPECT_EQ (refused.status, 2);
    EXPECT_NE (refused.err.find ("--from-library"), std::string::npos) << refused.err;

    const auto gallery = kivo ({ "gallery", "--from-library", "--starred", path ("starred") });
    ASSERT_EQ (gallery.status, 0) << gallery.err;
    const auto page = readText (path ("starred/index.html"));
    EXPECT_EQ (linesOf (page).size() > 0 && page.find ("<article") != std::string::npos, true);
    EXPECT_FALSE (cardOf (page, starredCode).empty());
    std::size_t cards = 0;
    // Counts every card start; the starred filter must leave exactly one.
    for (auto at = page.find ("<article"); at != std::string::npos; at = page.find ("<article", at + 1))
        ++cards;
    EXPECT_EQ (cards, 1u);
    for (const auto* file : { "patch.txt", "melody.mid", "drums.mid", "preview.wav", "kit/Kick.wav" })
        EXPECT_EQ (readText (path ("starred/" + starredCode + "/" + file)), readText (path ("made/" + starredCode + "/" + file)))
            << file << ": recalled byte for byte";

    const auto none = kivo ({ "gallery", "--from-library", "--style", "raw", path ("raw") });
    EXPECT_EQ (none.status, 2) << "no sound passes: " << none.err;
}

// The pictures show what a listener hears: a tone's level in the waveform, its pitch in the spectrogram.
TEST (PreviewPictures, AToneShowsAtItsLevelAndAtItsPitch)
{
    constexpr double rate = 48000.0;
    constexpr double amplitude = 0.5;
    for (const double frequency : { 110.0, 1000.0, 6100.0 })
    {
        SCOPED_TRACE (frequency);
        // Ten seconds: each column of the waveform spans several periods, so it reaches the peaks.
        std::vector<float> left ((std::size_t) rate * 10);
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = (float) (amplitude * std::sin (2.0 * std::numbers::pi * frequency * (double) i / rate));
        const auto right = left;

        const auto waveform = waveformPicture (left, right);
        // A pixel counts as lit when its third colour channel is above 200.
        const auto lit = [&] (const Picture& p, int x, int y) { return p.colourAt (x, y)[2] > 200; };
        int top = waveformHeight, bottom = -1;
        for (int y = 0; y < waveformHeight; ++y)
            if (lit (waveform, pictureWidth / 2, y))
            {
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
        // Half the height less one row is full scale, so with amplitude 0.5 the trace should reach
        // half of that above and below the middle row, within two rows.
        const double half = waveformHeight / 2 - 1;
        EXPECT_NEAR (top, waveformHeight / 2 - amplitude * half, 2.0);
        EXPECT_NEAR (bottom, waveformHeight / 2 + amplitude * half, 2.0);

        // The brightest rows of a middle column sit where the tone's frequency falls on the log scale, to
        // within a bin of the transform (which spans several rows at the bottom) or a few rows.
        const auto spectrogram = spectrogramPicture (left, right, rate);
        int best = -1;
        std::vector<int> brightest;
        for (int y = 0; y < spectrogramHeight; ++y)
        {
            const auto& pixel = spectrogram.colourAt (pictureWidth / 2, y);
            const int sum = pixel[0] + pixel[1] + pixel[2];
            // A brighter row restarts the list and an equal one joins it, so brightest holds every
            // row tied for the maximum, top to bottom.
            if (sum > best)
                brightest.clear();
            if (sum >= best)
            {
                best = sum;
                brightest.push_back (y);
            }
        }
        // y grows downward, so the row is counted from the bottom, at the centre of the tied rows.
        const double row = spectrogramHeight - 0.5 - (brightest.front() + brightest.back()) / 2.0;
        // Inverts the log scale from 30 Hz at the bottom to 20000 Hz at the top: a row at half the
        // height gives 30 × sqrt(20000/30), about 775 Hz.
        const double shown = 30.0 * std::exp2 (std::log2 (20000.0 / 30.0) * row / spectrogramHeight);
        // rate/2048 is about 23.4 Hz; the tolerance is the larger of that and 3 %, so 110 Hz
        // allows 23.4 Hz and 6100 Hz allows 183 Hz.
        constexpr double binWidth = rate / 2048;
        EXPECT_NEAR (shown, frequency, std::max (binWidth, frequency * 0.03));
    }
}

// Silence and an empty signal both give a full-size spectrogram of zero pixels and a waveform that
// still encodes to a non-empty PNG.
TEST (PreviewPictures, SilenceAndEmptyPreviewsDrawWithoutFault)
{
    const std::vector<float> silence (48000, 0.0f), empty;
    for (const auto* samples : { &silence, &empty })
    {
        const auto spectrogram = spectrogramPicture (*samples, *samples, 48000.0);
        ASSERT_EQ (spectrogram.pixels.size(), (std::size_t) (pictureWidth * spectrogramHeight));
        for (const auto pixel : spectrogram.pixels)
            ASSERT_EQ (pixel, 0) << "silence is the darkest colour";
        EXPECT_FALSE (pngFile (waveformPicture (*samples, *samples)).empty());
    }
}

// Escaping covers the five characters shown; links keep letters, digits and slashes but
// percent-encode space, #, ?, %, the quote and each UTF-8 byte of é.
TEST (GalleryPage, TextIsEscapedAndLinksEncoded)
{
    EXPECT_EQ (htmlEscaped ("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    EXPECT_EQ (linkTo ("AB23CDE45/kit/"), "AB23CDE45/kit/");
    EXPECT_EQ (linkTo ("a b#?%\"/é.wav"), "a%20b%23%3F%25%22/%C3%A9.wav");
    // A complete tempo event gives 120 bpm; the same event with its bytes cut short gives no
    // tempo.
    EXPECT_EQ (midiTempo ({ 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20 }), 120.0);
    EXPECT_EQ (midiTempo ({ 0xff, 0x51, 0x03, 0x00, 0x00 }), std::nullopt) << "cut short";
}

} // namespace
} // namespace kivo::tool::test
