/*
 * Registers the gallery subcommand, which writes a browsable page over a folder of sound folders.
 * With --from-library it first reads the filtered rows of the sound library and keeps those made
 * with the user's stored key. It then recalls any rows whose folders are missing through runBatch,
 * before writeGallery builds the page from the collected codes. Filters are refused without
 * --from-library, and an existing page is checked before any folder is recalled. Options live in a
 * shared_ptr because the callback runs after parsing, once this function has returned.
 */
#include "BatchRun.h"
#include "HistoryCommand.h"

#include "kivo/cli/Commands.h"
#include "kivo/cli/Interrupt.h"
#include "kivo/cli/Options.h"
#include "kivo/cli/Progress.h"
#include "kivo/files/IdentityLink.h"
#include "kivo/files/LibraryLink.h"
#include "kivo/files/Output.h"
#include "kivo/gallery/Gallery.h"
#include "kivo/gallery/GallerySound.h"

#include "library/SoundLibrary.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <ostream>

namespace kivo::tool
{

namespace fs = std::filesystem;

namespace
{

// Parsed values of the gallery command; jobs stays 0 when --jobs is not given, and libraryFolders
// then uses one worker per core.
struct GalleryOptions
{
    std::string folder = defaultSoundFolder;
    bool fromLibrary = false;
    HistoryOptions filters;
    int jobs = 0;
};

/** Writes the folders of the library's sounds that the output folder lacks, made exactly as recorded;
    returns the codes whose folders are there, in the library's order. */
std::vector<std::string> libraryFolders (Console& console, Progress& progress, const GalleryOptions& options)
{
    // The filters are parsed before the key or the library is touched, so a bad filter value is
    // reported as a usage error first.
    const auto filter = filterFrom (options.filters);
    // The user's key rebuilds the grooves of the library's sounds.
    const auto key = storedKey ("the library's sounds are rebuilt with it; run 'kivo new' once to create yours");
    std::vector<SoundRecord> rows;
    std::unique_ptr<SoundLibrary> library;
    try
    {
        // Errors from opening or querying the library are rethrown as I/O errors; after this try,
        // library is non-null, since make_unique either succeeded or threw.
        library = std::make_unique<SoundLibrary> (SoundLibrary::defaultFile(), SoundLibrary::Access::read);
        rows = library->history (filter);
    }
    catch (const LibraryError& e)
    {
        throw ioError (e.what());
    }
    if (rows.empty())
        throw usageError ("no sound in the sound library '" + library->file().string() + "' passes the filters");

    const fs::path folder = options.folder;
    std::vector<std::string> names, missing;
    const auto check = keyCheckOf (key);
    for (const auto& row : rows)
    {
        // A row whose recorded key check differs from the stored key's cannot be rebuilt with this
        // key, so it is reported and left out of both the page and the recall list.
        if (row.keyCheck != check)
        {
            console.err << "kivo: " << row.code << " was made with another key; it is left out of the gallery\n";
            continue;
        }
        names.push_back (row.code);
        // names holds every code on the page, while missing holds only the codes without a folder;
        // when none is missing, no batch runs and nothing is written.
        if (! looksLikeSoundFolder (folder / row.code))
            missing.push_back (row.code);
    }
    if (missing.empty())
        return names;

    OutputFolder output (folder);
    InterruptWatch watch;
    // full is sized up front so that each begin call fills only its own index, and make, on a
    // worker thread, reads only the index it was given, after begin has filled it.
    std::vector<SoundRecord> full (missing.size());
    BatchPlan plan;
    plan.count = (int) missing.size();
    plan.jobs = options.jobs > 0 ? options.jobs : defaultJobs();
    // One connection, used by one worker at a time: `begin` runs under the batch's lock.
    plan.begin = [&] (int index)
    {
        const auto& code = missing[(std::size_t) index];
        // The row is looked up again by code when its sound begins; if it has gone since the
        // history was read, the throw stops the batch.
        auto row = library->find (code);
        if (! row)
            throw ioError ("sound " + code + " left the sound library while the gallery was made");
        full[(std::size_t) index] = std::move (*row);
        return BatchItem { code, "kivo recall " + code };
    };
    // A worker only reads here: the sound is rebuilt from the full row with the user's key.
    plan.make = [&] (int index, const BatchItem&) { return soundOf (full[(std::size_t) index], key); };
    plan.written = [&] (int, const SoundMaterial&, const fs::path& written)
    { console.out << "recalled   " << written.string() << "/\n"; };
    const auto outcome = runBatch (console, progress, output, plan, &watch);
    // On Ctrl-C an empty list is returned, so the callback returns before writeGallery; folders
    // already recalled stay in place, and the exit status is set here.
    if (outcome.interrupted)
    {
        console.err << "kivo: stopped by Ctrl-C; no gallery written\n";
        console.status = interruptedStatus;
        return {};
    }
    return names;
}

} // namespace

void addGalleryCommand (CLI::App& app, Console& console)
{
    auto* gallery = app.add_subcommand ("gallery", "Write a web page to look at and listen to many sounds at once");
    auto options = std::make_shared<GalleryOptions>();
    gallery->add_option ("FOLDER", options->folder, "The folder of sound folders; the page is written into it")
        ->capture_default_str();
    gallery->add_flag ("--from-library", options->fromLibrary,
                       "The library's sounds (with the filters below), their folders recalled into FOLDER if missing");
    addHistoryFilterOptions (*gallery, options->filters);
    // The transform rejects 0 and anything above maxJobs, so options.jobs is 0 only when the
    // option is absent.
    gallery->add_option ("--jobs", options->jobs, "Sounds worked on at once (default: one per core)")
        ->transform (wholeNumberBetween (1, maxJobs));
    gallery->footer ("\nOpen FOLDER/index.html in a browser: no server and no network needed. Keys on the page:\n"
                     "j/k or the arrows for the next and previous sound, Space to play or pause, c to copy the\n"
                     "recall command.\nExamples:\n  kivo gallery\n  kivo gallery ~/sounds\n"
                     "  kivo gallery --from-library --starred --limit 50\n");
    gallery->callback ([&console, options, gallery]
    {
        // The counts of all seven filter options are added up, so giving any one of them marks the
        // run as filtered.
        const bool filtered = gallery->count ("--category") + gallery->count ("--style") + gallery->count ("--character")
                                  + gallery->count ("--origin") + gallery->count ("--starred") + gallery->count ("--since")
                                  + gallery->count ("--limit") > 0;
        if (filtered && ! options->fromLibrary)
            throw usageError ("the filters choose sounds of the library: add --from-library");
        Progress progress (console);
        std::vector<std::string> names;
        if (options->fromLibrary)
        {
            // Refused before any sound folder is recalled into the folder for it.
            existingGalleryPage (fs::path (options->folder) / galleryPageName);
            names = libraryFolders (console, progress, *options);
            if (names.empty())
                return;
        }
        // Without --from-library, names is still empty here; with it, names holds the library's
        // codes in the library's order.
        writeGallery (console, progress, options->folder, names, options->jobs);
    });
}

} // namespace kivo::tool
