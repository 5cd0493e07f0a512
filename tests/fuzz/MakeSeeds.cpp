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

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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
