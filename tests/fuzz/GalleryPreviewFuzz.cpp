// `kivo gallery` reads the preview.wav of every sound folder it is pointed at, and the folder is the
// user's: any file can stand there under that name. This target writes the bytes as the preview of a
// sound folder whose patch is whole and reads the folder as the gallery does: WAV header and samples
// through JUCE's reader, then the waveform and the spectrogram drawn from them.
#include "FuzzCheck.h"

#include "kivo/gallery/GallerySound.h"

#include "engine/Patch.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

constexpr const char* soundName = "AB23CDE45";

/** A sound folder of its own per process, so that parallel jobs do not read each other's previews. */
fs::path makeSoundFolder()
{
    const auto root = fs::temp_directory_path() / ("kivo-fuzz-gallery-" + std::to_string (::getpid()));
    fs::create_directories (root / soundName);
    std::ofstream (root / soundName / "patch.txt") << kivo::Patch().serialize();
    return root;
}

bool isPng (const std::vector<std::uint8_t>& bytes)
{
    static const std::uint8_t signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    return bytes.size() > sizeof (signature) && std::equal (std::begin (signature), std::end (signature), bytes.begin());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto root = makeSoundFolder();
    {
        std::ofstream preview (root / soundName / "preview.wav", std::ios::binary | std::ios::trunc);
        preview.write (reinterpret_cast<const char*> (data), (std::streamsize) size);
    }

    const auto sound = kivo::tool::readSoundFolder (root, soundName, std::nullopt, "fuzz");
    // The patch is whole, so the sound is always shown; only what the preview gives may be missing.
    KIVO_FUZZ_CHECK (! sound.skipped);
    const auto& entry = sound.entry;
    std::size_t previewProblems = 0;
    for (const auto& problem : entry.problems)
        previewProblems += problem.rfind ("preview.wav: ", 0) == 0 ? 1 : 0;
    if (entry.preview.empty())
    {
        // A preview that cannot be played is said once, and nothing is drawn from it.
        KIVO_FUZZ_CHECK (previewProblems == 1);
        KIVO_FUZZ_CHECK (sound.pictures.empty());
        KIVO_FUZZ_CHECK (entry.waveform.empty() && entry.spectrogram.empty());
        return 0;
    }
    KIVO_FUZZ_CHECK (previewProblems == 0);
    KIVO_FUZZ_CHECK (entry.preview == std::string (soundName) + "/preview.wav");
    // A preview that plays gets both pictures or neither, and each is a PNG file the page links to.
    KIVO_FUZZ_CHECK (sound.pictures.size() == 0 || sound.pictures.size() == 2);
    KIVO_FUZZ_CHECK (entry.waveform.empty() == sound.pictures.empty());
    for (const auto& picture : sound.pictures)
    {
        KIVO_FUZZ_CHECK (isPng (picture.bytes));
        KIVO_FUZZ_CHECK (picture.name == entry.waveform || picture.name == entry.spectrogram);
    }
    return 0;
}
