#pragma once

#include "kivo/cli/Commands.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kivo::tool
{

class Progress;

/** The page's name in its folder. */
constexpr const char* galleryPageName = "index.html";

/** Whether a gallery page is already at `page`; a page of any other author is refused (an I/O `Failure`)
    before any work, and left as it is. */
bool existingGalleryPage (const std::filesystem::path& page);

/** Writes `index.html` into `folder`, with the pictures of the previews in a folder beside it, for the
    sound folders in `folder`: those named in `names`, in that order, or with no names every one, newest
    first. A folder with a damaged or missing file costs one line on the error stream and is shown
    without that part, or left out when its patch cannot be read. Returns the page's path; an empty
    path when Ctrl-C stopped it before anything was written. */
std::filesystem::path writeGallery (Console& console, Progress& progress, const std::filesystem::path& folder,
                                    const std::vector<std::string>& names, int jobs = 0);

} // namespace kivo::tool
