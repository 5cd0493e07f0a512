#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kivo::tool
{

/** One file a command produces, named relative to its output folder (it may sit in one sub-folder). */
struct OutputFile
{
    std::string name;
    std::vector<std::uint8_t> bytes;
};

using OutputFiles = std::vector<OutputFile>;

/** The folder the user chose for a command's output. Output appears there complete or not at all: it
    is written into a hidden staging folder inside, then renamed into place. Missing folders are
    created, and removed again (when still empty) if the command fails before anything is committed.
    Staging folders that killed runs left in the folder are cleared away when it is first opened.
    Every failure throws an I/O `Failure`. */
class OutputFolder
{
public:
    /** Creates the folder if needed and the staging folder in it, which also proves it writable. */
    explicit OutputFolder (const std::filesystem::path& folder);
    ~OutputFolder();

    OutputFolder (const OutputFolder&) = delete;
    OutputFolder& operator= (const OutputFolder&) = delete;

    /** What `commitFolder` does with a folder of the same name. */
    enum class Existing
    {
        refuse,
        /** The new folder takes its place in one step and the old one is removed: the user asked. */
        replace
    };

    /** Writes the files into the new folder `name`, which must not exist yet unless `existing` says
        to replace it (a folder only; anything else of that name is refused); returns its path. */
    std::filesystem::path commitFolder (const std::string& name, const OutputFiles& files,
                                        Existing existing = Existing::refuse);

    /** Writes the files, then moves each into the folder, replacing regular files of the same name;
        anything else of that name (a folder, a link, a device) is refused before a file is written. */
    void commitFiles (const OutputFiles& files);

    const std::filesystem::path& path() const { return folder; }

private:
    void stage (const OutputFiles& files);
    void removeCreated();

    std::filesystem::path folder;
    std::filesystem::path staging;
    std::vector<std::filesystem::path> created; // outermost first
    int stagingLock = -1;
    bool committed = false;
};

/** Writes one file through a staging folder beside it. The bytes are taken, not copied: a rendered
    WAV can be hundreds of megabytes. A device, a pipe or a standard stream (/dev/stdout) is written
    into as it is, never replaced; a link to a file keeps pointing at the file written. */
void writeOutputFile (const std::filesystem::path& file, std::vector<std::uint8_t> bytes);

} // namespace kivo::tool
