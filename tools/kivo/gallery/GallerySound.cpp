#include "GallerySound.h"

#include "PreviewPictures.h"

#include "kivo/cli/Options.h"
#include "kivo/cli/Text.h"
#include "kivo/files/LibraryLink.h"
#include "kivo/files/PatchFile.h"

#include "generator/SoundGenerator.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

namespace kivo::tool
{

namespace fs = std::filesystem;

namespace
{

/** Previews last about 20 s; a WAV file many times longer is no preview, and reading it whole would
    take memory the pictures do not need. */
constexpr double maxPreviewSeconds = 120.0;
/** MIDI files of a sound are a few hundred bytes; a larger one is read no further than this. */
constexpr std::uintmax_t maxMidiBytes = 1 << 20;

constexpr std::array<const char*, 5> soundFileNames { "patch.txt", "preview.wav", "melody.mid", "drums.mid", "kit" };

std::vector<std::uint8_t> smallFile (const fs::path& file)
{
    std::error_code error;
    if (! fs::is_regular_file (file, error) || fs::file_size (file, error) > maxMidiBytes)
        return {};
    std::ifstream stream (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
}

/** Whether every chunk of a RIFF or RF64 file fits in the file. JUCE's WAV reader takes each chunk's
    length as it stands and allocates what some chunks claim (a file of 72 bytes can ask for a gigabyte,
    zeroed), so the claims are checked before it sees the file. A file of another form is left to JUCE's
    reader, which refuses it. */
bool chunksFitTheFile (const fs::path& file)
{
    std::error_code error;
    const std::uint64_t size = fs::file_size (file, error);
    if (error)
        return false;
    std::ifstream in (file, std::ios::binary);
    const auto number = [&in] (int bytes)
    {
        std::uint64_t value = 0;
        for (int b = 0; b < bytes; ++b)
            value |= (std::uint64_t) (std::uint8_t) in.get() << (8 * b);
        return value;
    };
    const auto tag = [&in]
    {
        std::array<char, 4> id {};
        in.read (id.data(), 4);
        return std::string (id.data(), 4);
    };
    const auto form = tag();
    const auto formLength = number (4);
    if (! in || (form != "RIFF" && form != "RF64") || tag() != "WAVE")
        return true;
    const bool rf64 = form == "RF64";
    // An RF64 file keeps its data chunk's length in its ds64 chunk, and JUCE reads it from there.
    std::uint64_t ds64DataLength = 0;
    const auto end = rf64 ? size : std::min (size, 8 + formLength);
    for (std::uint64_t at = 12; at + 8 <= end;)
    {
        in.seekg ((std::streamoff) at);
        const auto id = tag();
        std::uint64_t length = number (4);
        if (! in)
            return false;
        if (rf64 && id == "data" && ds64DataLength > 0)
            length = ds64DataLength;
        if (length > size - at - 8)
            return false;
        if (rf64 && id == "ds64" && length >= 16)
        {
            number (8);
            ds64DataLength = number (8);
        }
        at += 8 + length + (length & 1);
    }
    return true;
}

} // namespace

PreviewAudio readPreview (const fs::path& file)
{
    PreviewAudio audio;
    if (! chunksFitTheFile (file))
    {
        audio.problem = "cut short";
        return audio;
    }
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::FileInputStream (juce::File (fs::absolute (file).string())), true));
    if (reader == nullptr)
    {
        audio.problem = "not a WAV file";
        return audio;
    }
    const auto frames = reader->lengthInSamples;
    if (reader->sampleRate <= 0.0 || reader->numChannels == 0 || frames <= 0)
    {
        audio.problem = "holds no audio";
        return audio;
    }
    if ((double) frames > maxPreviewSeconds * reader->sampleRate || frames > std::numeric_limits<int>::max())
    {
        audio.problem = "longer than a preview can be";
        return audio;
    }
    // The length is only a claim: JUCE reads silence past the end of the file, so a preview cut short in
    // copying would play and draw as whole, and a damaged header could make the channels gigabytes long
    // from a file of a few bytes.
    std::error_code error;
    const auto bytesPerFrame = (double) reader->numChannels * reader->bitsPerSample / 8.0;
    if ((double) frames * bytesPerFrame > (double) fs::file_size (file, error) || error)
    {
        audio.problem = "cut short";
        return audio;
    }
    // Straight into the channels the pictures read: no second copy of a long file.
    audio.left.resize ((std::size_t) frames);
    if (reader->numChannels > 1)
        audio.right.resize ((std::size_t) frames);
    float* const channels[] = { audio.left.data(), audio.right.empty() ? nullptr : audio.right.data() };
    if (! reader->read (channels, audio.right.empty() ? 1 : 2, 0, (int) frames))
    {
        audio = {};
        audio.problem = "cut short";
        return audio;
    }
    audio.sampleRate = reader->sampleRate;
    return audio;
}

bool looksLikeSoundFolder (const fs::path& folder)
{
    std::error_code error;
    for (const auto* name : soundFileNames)
        if (fs::exists (folder / name, error))
            return true;
    return false;
}

std::optional<double> midiTempo (const std::vector<std::uint8_t>& bytes)
{
    // A tempo meta event: FF 51 03 and the microseconds per quarter note in three bytes.
    for (std::size_t i = 0; i + 6 <= bytes.size(); ++i)
        if (bytes[i] == 0xff && bytes[i + 1] == 0x51 && bytes[i + 2] == 0x03)
        {
            const auto micros = (std::uint32_t) bytes[i + 3] << 16 | (std::uint32_t) bytes[i + 4] << 8 | bytes[i + 5];
            if (micros == 0)
                return std::nullopt;
            return 60.0e6 / micros;
        }
    return std::nullopt;
}

GallerySound readSoundFolder (const fs::path& root, const std::string& name, const std::optional<SoundRecord>& record,
                              const std::string& pictureStem)
{
    GallerySound sound;
    auto& entry = sound.entry;
    entry.code = name;
    const auto folder = root / name;
    const auto say = [&] (const std::string& file, const std::string& problem, const char* outcome)
    {
        sound.messages.push_back ((folder / file).string() + ": " + problem + "; " + outcome);
        entry.problems.push_back (file + ": " + problem);
    };
    std::error_code error;

    Patch patch;
    try
    {
        patch = readPatchFile ((folder / "patch.txt").string());
    }
    catch (const std::exception& e)
    {
        sound.messages.push_back (std::string (e.what()) + "; the sound is left out of the gallery");
        sound.skipped = true;
        return sound;
    }
    entry.patch = name + "/patch.txt";
    entry.category = record ? categoryName (record->category) : categoryName (patch.category);
    entry.style = styleName (record ? record->style : patch.style);
    entry.character = SoundGenerator::characterName (record ? record->character : SoundGenerator::characterOf (patch));
    if (record)
    {
        entry.key = keyOf (*record);
        entry.tempo = floatText (record->tempo) + " bpm";
        entry.loudness = recordedLoudnessText (record->loudnessLufs, "");
        entry.recall = "kivo recall " + record->code;
    }

    for (const char* midi : { "melody.mid", "drums.mid" })
    {
        const auto bytes = smallFile (folder / midi);
        const auto tempo = midiTempo (bytes);
        if (! tempo)
        {
            say (midi, fs::exists (folder / midi, error) ? "not a MIDI file with a tempo" : "missing", "shown without it");
            continue;
        }
        (std::string (midi) == "melody.mid" ? entry.melody : entry.drums) = name + "/" + midi;
        if (entry.tempo.empty() && std::string (midi) == "melody.mid")
            entry.tempo = floatText ((float) (std::round (*tempo * 1000.0) / 1000.0)) + " bpm";
    }
    if (fs::is_directory (folder / "kit", error))
        entry.kit = name + "/kit/";
    else
        say ("kit", "missing", "shown without it");

    const auto previewFile = folder / "preview.wav";
    if (! fs::is_regular_file (previewFile, error))
    {
        say ("preview.wav", "missing", "shown without it and its pictures");
        return sound;
    }
    const auto audio = readPreview (previewFile);
    if (! audio.problem.empty())
    {
        say ("preview.wav", audio.problem, "shown without it and its pictures");
        return sound;
    }
    entry.preview = name + "/preview.wav";
    const auto waveform = pngFile (waveformPicture (audio.left, audio.right));
    const auto spectrogram = pngFile (spectrogramPicture (audio.left, audio.right, audio.sampleRate));
    if (! waveform.empty() && ! spectrogram.empty())
    {
        entry.waveform = std::string (pictureFolder) + "/" + pictureStem + "-waveform.png";
        entry.spectrogram = std::string (pictureFolder) + "/" + pictureStem + "-spectrogram.png";
        sound.pictures.push_back ({ entry.waveform, waveform });
        sound.pictures.push_back ({ entry.spectrogram, spectrogram });
    }
    return sound;
}

} // namespace kivo::tool
