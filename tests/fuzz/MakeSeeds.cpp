// Writes the seed corpora: small real inputs of every reader, made by the same code that writes them
// for users, so that fuzzing starts from the valid forms and mutates outwards. Run from the fuzz build:
//     build-fuzz/fuzz_make_seeds tests/fuzz/corpus
#include "StateChunk.h"

#include "generator/Identity.h"
#include "library/SoundLibrary.h"
#include "sound/SoundMaterial.h"
#include "sound/SoundRecipe.h"
#include "generator/SoundGenerator.h"
#include "patterns/MelodyText.h"
#include "patterns/MidiFile.h"

#include "kivo/render/WavFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{

void write (const std::filesystem::path& file, const void* data, std::size_t size)
{
    std::filesystem::create_directories (file.parent_path());
    std::ofstream out (file, std::ios::binary);
    out.write (static_cast<const char*> (data), (std::streamsize) size);
}

void write (const std::filesystem::path& file, const std::string& text) { write (file, text.data(), text.size()); }

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path corpus (argv[1]);
    const auto key = kivo::UserKey::fromString ("seed corpus");
    const kivo::SoundGenerator generator (key);

    write (corpus / "patch_text" / "default.txt", kivo::Patch().serialize());

    for (int counter = 0; counter < 2; ++counter)
    {
        const auto code = generator.makeCode ((std::uint64_t) counter);
        const auto patch = generator.generate (code, 0, counter, ~0u);
        const auto name = "generated-" + std::to_string (counter);
        write (corpus / "patch_text" / (name + ".txt"), patch.serialize());

        kivo::Sound sound;
        sound.patch = patch;
        sound.melodyCounter = counter;
        kivo::addCompanion (sound, key);
        const auto preview = kivo::materialOf (sound, 48000.0);
        write (corpus / "melody_text" / (name + ".txt"), kivo::melodyToText (sound.melody));

        const auto midi = kivo::toMidiFile (sound.melody.notes, sound.melody.bpm, "Melody", 0);
        write (corpus / "midi_file" / (name + "-melody.mid"), midi.data(), midi.size());
        const auto drums = kivo::drumsToMidi (sound.groove, sound.melody.bpm);
        write (corpus / "midi_file" / (name + "-drums.mid"), drums.data(), drums.size());
        // The gallery reads the tempo of the same files a sound folder holds.
        write (corpus / "midi_tempo" / (name + "-melody.mid"), midi.data(), midi.size());
        write (corpus / "midi_tempo" / (name + "-drums.mid"), drums.data(), drums.size());

        juce::ValueTree parameters ("KivoSynth");
        for (const char* id : { "mode", "category", "style", "newSound", "moreLike" })
            parameters.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", id[0] == 's' ? counter : 0 } }), nullptr);
        juce::MemoryBlock chunk;
        writeStateChunk (parameters, patch, &preview, chunk);
        write (corpus / "state_chunk" / (name + ".bin"), chunk.getData(), chunk.getSize());
    }

    juce::MemoryBlock withoutPreview;
    writeStateChunk (juce::ValueTree ("KivoSynth"), kivo::Patch(), nullptr, withoutPreview);
    write (corpus / "state_chunk" / "default.bin", withoutPreview.getData(), withoutPreview.getSize());

    write (corpus / "melody_text" / "default.txt", kivo::melodyToText (kivo::Melody()));

    kivo::Identity identity;
    write (corpus / "identity_text" / "new.txt", identity.toText());
    identity.key = key;
    identity.hasKey = true;
    identity.sounds = 12;
    identity.melodies = 7;
    identity.grooves = 3;
    write (corpus / "identity_text" / "used.txt", identity.toText());

    // Previews as the tool's WAV writer leaves them, short enough for the fuzzer to mutate: a stereo
    // note at the rate sounds are made at, the same in mono at another rate, and a preview of no frames.
    std::vector<float> note (480);
    for (std::size_t i = 0; i < note.size(); ++i)
        note[i] = 0.5f * std::exp (-(float) i / 120.0f) * std::sin (0.06f * (float) i);
    const auto stereo = kivo::tool::wavFile ({ &note, &note }, 48000.0);
    write (corpus / "gallery_preview" / "stereo-48k.wav", stereo.data(), stereo.size());
    const auto mono = kivo::tool::wavFile ({ &note }, 44100.0);
    write (corpus / "gallery_preview" / "mono-44k1.wav", mono.data(), mono.size());
    const std::vector<float> none;
    const auto empty = kivo::tool::wavFile ({ &none, &none }, 48000.0);
    write (corpus / "gallery_preview" / "no-frames.wav", empty.data(), empty.size());
    // A preview replaced by a float WAV, as an editor may save one: samples the 24-bit writer cannot
    // hold (beyond full scale) reach the pictures as they are.
    {
        juce::MemoryBlock floats;
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
                new juce::MemoryOutputStream (floats, false), 48000.0, 1, 32, {}, 0));
            std::vector<float> loud (note);
            loud[7] = 1.0e30f;
            const float* channels[] { loud.data() };
            writer->writeFromFloatArrays (channels, 1, (int) loud.size());
        }
        write (corpus / "gallery_preview" / "float-beyond-full-scale.wav", floats.getData(), floats.getSize());
    }

    // Libraries as the tool leaves them: an empty one, and one with a new sound, its variation (starred,
    // with a note) and a sound of the plug-in's without a loudness reading.
    const auto library = [&corpus] (const char* name, auto&& fill) {
        const auto scratch = std::filesystem::temp_directory_path() / "kivo-library-seed.db";
        std::filesystem::remove (scratch);
        {
            kivo::SoundLibrary sounds (scratch);
            fill (sounds);
        }
        std::ifstream in (scratch, std::ios::binary);
        const std::string bytes { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
        write (corpus / "sound_library" / name, bytes);
        std::filesystem::remove (scratch);
    };
    library ("empty.db", [] (kivo::SoundLibrary&) {});
    library ("three-sounds.db", [&] (kivo::SoundLibrary& sounds) {
        const kivo::TakenCode first { generator.makeCode (0), 0, 0, true };
        const auto made = kivo::newSound (generator, first, 1, 2);
        sounds.record (kivo::recordOf (made, kivo::SoundOrigin::tool, key));
        const kivo::TakenCode second { generator.makeCode (1), 1, 1, true };
        const auto varied = kivo::variedSound (generator, made.patch, second);
        auto row = kivo::recordOf (varied, kivo::SoundOrigin::tool, key);
        sounds.record (row);
        sounds.setStarred (row.code, true);
        sounds.setNote (row.code, "keep: the low one");
        const kivo::TakenCode third { generator.makeCode (2), 2, 2, true };
        auto plugin = kivo::recordOf (kivo::newSound (generator, third, 3, 0), kivo::SoundOrigin::plugin, key);
        plugin.loudnessLufs.reset();
        plugin.truePeakDbtp.reset();
        sounds.record (plugin);
    });
    return 0;
}
