#pragma once

#include <string>
#include <vector>

namespace kivo::tool
{

/** What the gallery shows of one sound. Text fields hold what was read from the files, unescaped;
    file fields are paths relative to the page, empty when the file is missing or damaged. */
struct GalleryEntry
{
    std::string code;
    std::string category, style, character, key, tempo, loudness;
    /** The command that rebuilds the sound; empty when nothing can. */
    std::string recall;
    std::string preview, waveform, spectrogram;
    std::string patch, melody, drums, kit;
    /** What is missing or damaged, one short phrase each, shown on the card. */
    std::vector<std::string> problems;
};

/** The gallery as one HTML page with its style and script inside: it works from the file system, with
    no server and no network. Pictures load lazily and previews on demand, so a hundred sounds open at
    once. Every text is escaped and every link encoded. */
std::string galleryPage (const std::string& title, const std::vector<GalleryEntry>& entries);

/** The line every gallery page carries in its head, so that a page is only ever replaced by the tool that
    wrote it: a page someone wrote by hand in the same folder is theirs. */
constexpr const char* galleryPageMark = "<meta name=\"generator\" content=\"kivo gallery\">";

/** Whether `html` is a page `galleryPage` wrote. */
bool isGalleryPage (const std::string& html);

/** Text as it may stand in HTML content and in quoted attributes. */
std::string htmlEscaped (const std::string& text);
/** A relative path as a link: each byte outside the unreserved characters and "/" percent-encoded. */
std::string linkTo (const std::string& path);

} // namespace kivo::tool
