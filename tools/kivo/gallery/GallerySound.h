#pragma once

#include "GalleryPage.h"

#include "kivo/files/Output.h"

#include "library/SoundRecord.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kivo::tool
{

/** The folder, beside the page, that holds the pictures of the previews. */
constexpr const char* pictureFolder = "gallery-pictures";

/** The files that make a folder a sound folder: a folder with none of them is something else, and is
    passed over without a word. */
bool looksLikeSoundFolder (const std::filesystem::path& folder);

/** One sound folder read for the gallery: its card, the pictures of its preview, and a message for each
    file that is missing or damaged. */
struct GallerySound
{
    GalleryEntry entry;
    OutputFiles pictures;
    std::vector<std::string> messages;
    /** A sound without a readable patch is left out: nothing on its card could be trusted. */
    bool skipped = false;
};

/** Reads the folder `name` inside `root`. The library's row of the sound, when there is one, gives the
    key, the tempo and the loudness the sound was made with and its recall command; the pictures are
    named after `pictureStem`. Never throws for what a file holds. */
GallerySound readSoundFolder (const std::filesystem::path& root, const std::string& name,
                              const std::optional<SoundRecord>& record, const std::string& pictureStem);

/** A preview's channels, or why they cannot be read. */
struct PreviewAudio
{
    std::vector<float> left, right;
    double sampleRate = 0.0;
    std::string problem;
};

/** The preview WAV file's channels (`right` empty for a mono file); a file that is damaged, cut short or
    longer than a preview can be comes back with the problem named and no audio. */
PreviewAudio readPreview (const std::filesystem::path& file);

/** The tempo of a Standard MIDI File's first tempo event, in beats per minute. */
std::optional<double> midiTempo (const std::vector<std::uint8_t>& bytes);

} // namespace kivo::tool
