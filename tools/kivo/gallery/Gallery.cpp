#include "Gallery.h"

#include "GalleryPage.h"
#include "GallerySound.h"

#include "kivo/cli/Interrupt.h"
#include "kivo/cli/Progress.h"
#include "kivo/commands/BatchRun.h"
#include "kivo/files/Output.h"

#include "generator/SoundCode.h"
#include "library/SoundLibrary.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace kivo::tool
{

namespace fs = std::filesystem;

namespace
{

/** The sound folders in `folder`, newest first: the order a person who just made a batch wants. */
std::vector<std::string> soundFolders (const fs::path& folder)
{
    std::vector<std::pair<fs::file_time_type, std::string>> found;
    std::error_code error;
    for (const auto& item : fs::directory_iterator (folder, error))
    {
        const auto name = item.path().filename().string();
        // Hidden folders are the staging folders of output still being written.
        if (name.empty() || name[0] == '.' || name == pictureFolder || ! item.is_directory (error))
            continue;
        if (looksLikeSoundFolder (item.path()))
            found.emplace_back (fs::last_write_time (item.path(), error), name);
    }
    std::sort (found.begin(), found.end(), [] (const auto& a, const auto& b)
               { return a.first != b.first ? a.first > b.first : a.second < b.second; });
    std::vector<std::string> names;
    for (auto& [time, name] : found)
        names.push_back (std::move (name));
    return names;
}

/** A picture's name from its folder's: the folder name itself when it is plain, as sound codes are. */
std::string pictureStem (const std::string& name, std::size_t index)
{
    const bool plain = std::all_of (name.begin(), name.end(), [] (unsigned char c) { return std::isalnum (c) || c == '-' || c == '_'; });
    if (plain && ! name.empty())
        return name;
    std::string stem;
    for (const unsigned char c : name)
        stem += std::isalnum (c) ? (char) c : '_';
    return stem + "-" + std::to_string (index);
}

/** The library's rows of the named sounds, where it has them: a library that cannot be read costs one
    warning, and the gallery shows what the folders hold. */
std::vector<std::optional<SoundRecord>> recordsOf (Console& console, const std::vector<std::string>& names)
{
    std::vector<std::optional<SoundRecord>> records (names.size());
    try
    {
        const SoundLibrary library (SoundLibrary::defaultFile(), SoundLibrary::Access::read);
        if (library.status().state == LibraryState::absent)
            return records;
        if (! library.status().ok())
            throw LibraryError (library.status());
        for (std::size_t i = 0; i < names.size(); ++i)
            if (isSoundCode (names[i]))
                records[i] = library.find (names[i]);
    }
    catch (const LibraryError& e)
    {
        console.err << "kivo: warning: " << e.what() << "; the gallery shows what the sound folders hold\n";
    }
    return records;
}

/** Reads every folder and draws its pictures, on `jobs` threads: FFTs and PNG encoding are the bulk. */
std::vector<GallerySound> readAll (const fs::path& folder, const std::vector<std::string>& names,
                                   const std::vector<std::optional<SoundRecord>>& records, int jobs,
                                   const InterruptWatch& watch)
{
    std::vector<GallerySound> sounds (names.size());
    std::atomic<std::size_t> next { 0 };
    const auto work = [&]
    {
        for (auto i = next++; i < names.size() && ! watch.interrupted(); i = next++)
            sounds[i] = readSoundFolder (folder, names[i], records[i], pictureStem (names[i], i));
    };
    std::vector<std::thread> workers;
    const auto count = std::min ((std::size_t) std::max (1, jobs), names.size());
    for (std::size_t i = 1; i < count; ++i)
        workers.emplace_back (work);
    work();
    for (auto& worker : workers)
        worker.join();
    return sounds;
}

/** Pictures of sounds no longer in the gallery would pile up with every page written. */
void removeStalePictures (const fs::path& pictures, const std::set<std::string>& kept)
{
    std::error_code error;
    for (const auto& item : fs::directory_iterator (pictures, error))
        if (item.path().extension() == ".png" && kept.count (std::string (pictureFolder) + "/" + item.path().filename().string()) == 0)
            fs::remove (item.path(), error);
}

} // namespace

bool existingGalleryPage (const fs::path& page)
{
    struct stat info {};
    if (::lstat (page.c_str(), &info) != 0)
        return false;
    // The mark stands among the page's first lines.
    std::string start (4096, '\0');
    std::ifstream stream (page, std::ios::binary);
    stream.read (start.data(), (std::streamsize) start.size());
    start.resize ((std::size_t) stream.gcount());
    if (! S_ISREG (info.st_mode) || ! isGalleryPage (start))
        throw ioError ("'" + page.string() + "' was not written by kivo gallery and is left as it is: "
                       "move it away, or write the gallery into another folder");
    return true;
}

fs::path writeGallery (Console& console, Progress& progress, const fs::path& folder, const std::vector<std::string>& names,
                       int jobs)
{
    std::error_code error;
    if (! fs::is_directory (folder, error))
        throw usageError ("'" + folder.string() + "' is no folder of sounds");
    const auto pagePath = folder / galleryPageName;
    const bool replacing = existingGalleryPage (pagePath);

    progress.show ("reading the sound folders");
    std::vector<std::string> chosen;
    if (names.empty())
        chosen = soundFolders (folder);
    for (const auto& name : names)
    {
        if (looksLikeSoundFolder (folder / name))
            chosen.push_back (name);
        else
            console.err << "kivo: " << (folder / name).string() << " is not a sound folder; left out of the gallery\n";
    }

    const auto records = recordsOf (console, chosen);
    progress.show ("drawing the pictures of " + std::to_string (chosen.size()) + " sounds");
    // Ctrl-C while the pictures are drawn leaves the gallery as it was: the page and its pictures are
    // written together or not at all.
    InterruptWatch watch;
    auto sounds = readAll (folder, chosen, records, jobs > 0 ? jobs : defaultJobs(), watch);
    progress.clear();
    if (watch.interrupted())
    {
        console.err << "kivo: stopped by Ctrl-C; the gallery was not written\n";
        console.status = interruptedStatus;
        return {};
    }

    std::vector<GalleryEntry> entries;
    OutputFiles files;
    std::set<std::string> pictures;
    for (auto& sound : sounds)
    {
        for (const auto& message : sound.messages)
            console.err << "kivo: " << message << "\n";
        if (sound.skipped)
            continue;
        entries.push_back (sound.entry);
        for (auto& picture : sound.pictures)
        {
            pictures.insert (picture.name);
            files.push_back (std::move (picture));
        }
    }

    // The pictures go in first and the page last, so a page never names a picture that is not there yet.
    const auto pictureFolderPath = folder / pictureFolder;
    if (! fs::is_directory (pictureFolderPath, error) && ! fs::create_directory (pictureFolderPath, error))
        throw ioError ("cannot create the folder '" + pictureFolderPath.string() + "': " + error.message());
    const auto title = "Kivo sounds in " + fs::absolute (folder).lexically_normal().filename().string();
    const auto page = galleryPage (title, entries);
    files.push_back ({ galleryPageName, std::vector<std::uint8_t> (page.begin(), page.end()) });
    OutputFolder output (folder);
    output.commitFiles (files);
    removeStalePictures (pictureFolderPath, pictures);

    console.out << "gallery    " << pagePath.string() << " (" << entries.size()
                << (entries.size() == 1 ? " sound" : " sounds") << (replacing ? "; it replaces the gallery written before)" : ")")
                << "\n";
    return pagePath;
}

} // namespace kivo::tool
