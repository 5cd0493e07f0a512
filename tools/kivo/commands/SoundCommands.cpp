#include "BatchRun.h"

#include "kivo/render/SoundFolder.h"
#include "kivo/cli/Commands.h"
#include "kivo/cli/Interrupt.h"
#include "kivo/cli/Options.h"
#include "kivo/cli/Progress.h"
#include "kivo/cli/Text.h"
#include "kivo/files/DiskRoom.h"
#include "kivo/files/IdentityLink.h"
#include "kivo/files/LibraryLink.h"
#include "kivo/files/Output.h"
#include "kivo/files/PatchFile.h"
#include "kivo/gallery/Gallery.h"

#include "engine/Patch.h"
#include "generator/ChoiceNames.h"
#include "generator/Identity.h"
#include "generator/SoundGenerator.h"
#include "library/SoundLibrary.h"
#include "library/SoundRecord.h"
#include "sound/SoundRecipe.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>

namespace kivo::tool
{

namespace
{

/** More sounds than anyone auditions in one go; the limit keeps a typing slip from taking a million codes. */
constexpr int maxBatchCount = 10000;

void printSummary (Console& console, const SoundMaterial& material, const std::filesystem::path& folder,
                   const std::string& recallCommand)
{
    const auto& patch = material.sound.patch;
    auto& out = console.out;
    out << "sound      " << patch.code << "\n";
    if (! patch.parent.empty())
        out << "parent     " << patch.parent << "\n";
    out << "category   " << categoryName (patch.category) << "\n"
        << "style      " << styleName (patch.style) << "\n"
        << "character  " << SoundGenerator::characterName (SoundGenerator::characterOf (patch)) << "\n"
        << "key        " << material.sound.melody.keyName() << "\n"
        << "tempo      " << floatText (material.sound.melody.bpm) << " bpm\n"
        << "loudness   " << levelText (material.sound.loudness, "LUFS") << "\n"
        << "true peak  " << levelText (material.sound.truePeak, "dBTP") << "\n"
        << "folder     " << folder.string() << "/\n"
        << "files      patch.txt melody.mid drums.mid kit/*.wav preview.wav\n";
    if (! recallCommand.empty())
        out << "recall     " << recallCommand << "\n";
}

/** The command that rebuilds the sound, melody included: a category left to the generator must be left to
    it again, because choosing it takes a draw from the same stream as the attempts. */
std::string recallCommand (const std::string& code, int category, int style, std::int64_t melodyCounter)
{
    // categoryName gives "Random" for every code the generator chooses for.
    return "kivo recall " + code + " --category " + lowerCase (categoryName (category)) + " --style "
           + lowerCase (styleName (style)) + " --melody-counter " + std::to_string (melodyCounter);
}

/** Renders the sound's material and writes its folder, complete or not at all. `publishing` runs just
    before the folder appears. */
void writeSound (Console& console, Progress& progress, OutputFolder& folder, const Sound& sound,
                 const std::string& recall, const std::function<void()>& publishing = {},
                 OutputFolder::Existing existing = OutputFolder::Existing::refuse)
{
    progress.show ("making the kit and the preview of " + sound.patch.code);
    const auto material = makeMaterial (sound);
    const auto files = soundFiles (material);
    progress.show ("writing " + sound.patch.code);
    if (publishing)
        publishing();
    const auto written = folder.commitFolder (recordedCode (sound), files, existing);
    progress.clear();
    printSummary (console, material, written, recall);
}

/** How many sounds one command makes, on how many threads, and whether a gallery follows. */
struct BatchOptions
{
    int count = 1;
    int jobs = 0; // 0: one per core
    bool gallery = false;
};

struct NewOptions
{
    std::string category = "random";
    std::string style = "deep";
    std::string out = defaultSoundFolder;
    BatchOptions batch;
};

struct VaryOptions
{
    std::string patch;
    std::string out = defaultSoundFolder;
    BatchOptions batch;
};

struct RecallOptions
{
    KeyOptions key;
    std::string code;
    std::string category = "random";
    std::string style = "deep";
    std::int64_t melodyCounter = 0;
    std::string out = defaultSoundFolder;
    bool force = false;
};

/** The word that leaves a new sound's style to chance, one drawn for each code. */
constexpr const char* randomStyleName = "random";

void addChoiceOptions (CLI::App& command, std::string& category, std::string& style, bool styleMayBeRandom = false)
{
    command.add_option ("--category", category, categoryListing())->capture_default_str();
    command.add_option ("--style", style, styleMayBeRandom ? std::string (randomStyleName) + ", " + listOfNames (styleNames)
                                                           : listOfNames (styleNames))
        ->capture_default_str();
}

void addOutOption (CLI::App& command, std::string& out)
{
    command.add_option ("--out", out, "Folder that receives the sound's folder")->capture_default_str()->check (outputPath());
}

void addBatchOptions (CLI::App& command, BatchOptions& options)
{
    command.add_option ("--count", options.count, "How many sounds to make, each with the next code")
        ->capture_default_str()
        ->transform (wholeNumberBetween (1, maxBatchCount));
    command.add_option ("--jobs", options.jobs, "Sounds made at once (default: one per core)")
        ->transform (wholeNumberBetween (1, maxJobs));
    command.add_flag ("--gallery", options.gallery, "Write index.html in the output folder at the end, to look and listen");
}

/** One line per sound of a batch, in the order of their codes: what a person scans to pick one. */
void printBatchLine (Console& console, const SoundMaterial& material, const std::filesystem::path& folder)
{
    const auto& patch = material.sound.patch;
    console.out << column (patch.code, 9) << column (categoryName (patch.category), 8) << column (styleName (patch.style), 8)
                << column (SoundGenerator::characterName (SoundGenerator::characterOf (patch)), 10)
                << column (material.sound.melody.keyName(), 16) << column (floatText (material.sound.melody.bpm) + " bpm", 7)
                << column (levelText (material.sound.loudness, "LUFS"), 10) << folder.string() << "/\n";
}

/** Makes `count` sounds as as many single runs would, `begin` taking each code in turn and `make` making
    the sound; prints a line per sound and a summary, records each in the library, then the gallery. A
    single sound without a gallery keeps the single run's full summary. */
void runSounds (Console& console, const BatchOptions& options, OutputFolder& folder, const UserKey& key,
                const std::function<BatchItem (int)>& begin, const std::function<Sound (int, const BatchItem&)>& make)
{
    Progress progress (console);
    InterruptWatch watch;
    std::vector<std::optional<Sound>> sounds ((std::size_t) options.count);
    BatchPlan plan;
    plan.count = options.count;
    plan.jobs = options.jobs > 0 ? options.jobs : defaultJobs();
    plan.begin = begin;
    plan.make = [&] (int index, const BatchItem& item)
    {
        auto sound = make (index, item);
        sounds[(std::size_t) index] = sound; // each worker writes only its own slot
        return sound;
    };
    // A row without a folder can be recalled; a folder without a row cannot: the row goes first.
    SoundRecorder recorder;
    plan.publishing = [&] (int index) { recordInLibrary (console, recorder, *sounds[(std::size_t) index], key); };
    plan.written = [&] (int index, const SoundMaterial& material, const std::filesystem::path& written)
    {
        printBatchLine (console, material, written);
        sounds[(std::size_t) index].reset(); // a long batch keeps only the sounds not yet written
    };
    BatchOutcome outcome;
    try
    {
        outcome = runBatch (console, progress, folder, plan, &watch);
    }
    catch (...)
    {
        finishRecording (console, recorder);
        throw;
    }
    finishRecording (console, recorder);

    console.out << outcome.folders.size() << " of " << options.count << " sounds written to " << folder.path().string()
                << "/ in " << floatText (std::round (outcome.seconds * 10.0) / 10.0) << " s with "
                << std::min (plan.jobs, options.count) << (plan.jobs == 1 ? " job" : " jobs") << "\n";
    // Stopped by Ctrl-C, the page still shows what was written: the user asked to look and listen.
    if (options.gallery && ! outcome.folders.empty())
        writeGallery (console, progress, folder.path(), {});
    if (outcome.interrupted)
    {
        console.err << "kivo: stopped by Ctrl-C\n";
        console.status = interruptedStatus;
    }
}

/** How `new` or `vary` makes its sounds from the codes it takes. */
struct SoundMaking
{
    /** Whether each sound takes a melody counter with its code. */
    bool melody = true;
    std::function<Sound (const SoundGenerator& generator, const TakenCode& taken)> make;
    /** The command that makes the sound again, before it is made (`sound` null) or after; empty when none. */
    std::function<std::string (const SoundGenerator& generator, const TakenCode& taken, const Sound* sound)> recall;
    /** What the progress line says while a single sound is made. */
    std::function<std::string (const TakenCode& taken)> making;
};

/** One sound with its full summary, or a batch (see `runSounds`), each sound taking the next code from
    the identity. The folder is proven writable, and roomy enough, before a code is taken, so a bad folder
    costs no code. */
void makeSounds (Console& console, const BatchOptions& batch, const std::string& out, const SoundMaking& how)
{
    OutputFolder folder (out);
    ensureRoomForSounds (folder.path(), batch.count);

    auto identity = loadIdentityWithKey (console);
    const SoundGenerator generator (identity.key);
    if (batch.count > 1 || batch.gallery)
    {
        std::vector<TakenCode> taken ((std::size_t) batch.count);
        const auto begin = [&] (int index)
        {
            auto& code = taken[(std::size_t) index];
            code = takeSavedCode (identity, generator, how.melody);
            return BatchItem { code.code, how.recall (generator, code, nullptr) };
        };
        const auto make = [&] (int index, const BatchItem&) { return how.make (generator, taken[(std::size_t) index]); };
        runSounds (console, batch, folder, identity.key, begin, make);
        return;
    }
    Progress progress (console);
    const auto taken = takeSavedCode (identity, generator, how.melody);
    progress.show (how.making (taken));
    const auto sound = how.make (generator, taken);
    SoundRecorder recorder;
    writeSound (console, progress, folder, sound, how.recall (generator, taken, &sound),
                [&] { recordInLibrary (console, recorder, sound, identity.key); });
    finishRecording (console, recorder);
}

} // namespace

void addSoundCommands (CLI::App& app, Console& console)
{
    auto* make = app.add_subcommand ("new", "Make a new sound with its melody, groove, drum kit and preview");
    auto newOptions = std::make_shared<NewOptions>();
    addChoiceOptions (*make, newOptions->category, newOptions->style, true);
    addOutOption (*make, newOptions->out);
    addBatchOptions (*make, newOptions->batch);
    make->footer ("\nThe sound takes the next code from your identity, as New Sound in the plug-in does. With\n"
                  "--count, each sound takes the next code in turn: the same sounds as that many single runs,\n"
                  "made on every core. Ctrl-C keeps the sounds written and lists the codes it took for the rest.\n"
                  "Examples:\n  kivo new\n  kivo new --category bass --style dub --out ~/sounds\n"
                  "  kivo new --count 20 --gallery\n");
    make->callback ([&console, newOptions]
    {
        const int category = parseCategory (newOptions->category);
        const bool randomStyle = lowerCase (newOptions->style) == randomStyleName;
        const int chosenStyle = randomStyle ? 0 : parseStyle (newOptions->style);
        // Each code draws its own style: the sound is the one that style gives it, recalled by naming it.
        const auto styleFor = [randomStyle, chosenStyle] (const SoundGenerator& generator, const TakenCode& taken)
        { return randomStyle ? generator.drawStyle (taken.code) : chosenStyle; };
        SoundMaking how;
        how.make = [category, styleFor] (const SoundGenerator& generator, const TakenCode& taken)
        { return newSound (generator, taken, category, styleFor (generator, taken)); };
        // A batch lists the command before the sound is made; the summary names the style it was made in.
        how.recall = [category, styleFor] (const SoundGenerator& generator, const TakenCode& taken, const Sound* sound)
        {
            const int style = sound != nullptr ? sound->patch.style : styleFor (generator, taken);
            return recallCommand (taken.code, category, style, taken.melodyCounter);
        };
        how.making = [] (const TakenCode& taken) { return "searching for " + taken.code; };
        makeSounds (console, newOptions->batch, newOptions->out, how);
    });

    auto* vary = app.add_subcommand ("vary", "Make a variation of a patch file (More Like This) with its material");
    auto varyOptions = std::make_shared<VaryOptions>();
    vary->add_option ("PATCH", varyOptions->patch, "A patch.txt file")->required();
    addOutOption (*vary, varyOptions->out);
    addBatchOptions (*vary, varyOptions->batch);
    vary->footer ("\nWith --count, each variation takes the next code in turn, as that many single runs would.\n"
                  "Examples:\n  kivo vary kivo-sounds/AB23CDE45/patch.txt\n"
                  "  kivo vary kivo-sounds/AB23CDE45/patch.txt --count 8 --gallery\n");
    vary->callback ([&console, varyOptions]
    {
        const auto parent = readPatchFile (varyOptions->patch);
        SoundMaking how;
        how.melody = false;
        how.make = [&parent] (const SoundGenerator& generator, const TakenCode& taken)
        { return variedSound (generator, parent, taken); };
        how.recall = [] (const SoundGenerator&, const TakenCode&, const Sound*) { return std::string(); };
        how.making = [&parent] (const TakenCode& taken) { return "varying " + parent.code + " into " + taken.code; };
        makeSounds (console, varyOptions->batch, varyOptions->out, how);
    });

    auto* recall = app.add_subcommand ("recall", "Rebuild a sound from its code");
    auto recallOptions = std::make_shared<RecallOptions>();
    recall->add_option ("CODE", recallOptions->code, "The sound code, for example AB23CDE45")->required();
    addChoiceOptions (*recall, recallOptions->category, recallOptions->style);
    recall->add_option ("--melody-counter", recallOptions->melodyCounter,
                        "The melody counter the sound was made with (shown by 'kivo new')")
        ->capture_default_str()
        ->check (decimalCounter());
    addKeyOptions (*recall, recallOptions->key);
    addOutOption (*recall, recallOptions->out);
    recall->add_flag ("--force", recallOptions->force, "Replace the sound's folder if it exists");
    recall->footer ("\nA sound in your library comes back exactly as it was made, whichever plug-in or kivo made it.\n"
                    "With --category, --style or --melody-counter the sound is searched for again: give the category,\n"
                    "style and melody counter it was made with. A sound not in the library is refused without them.\n"
                    "Examples:\n  kivo recall AB23CDE45\n  kivo recall AB23CDE45 --style dub --melody-counter 4\n");
    recall->callback ([&console, recallOptions, recall]
    {
        const auto& o = *recallOptions;
        const auto code = soundCode (o.code);
        const int category = parseCategory (o.category);
        const int style = parseStyle (o.style);
        const auto key = resolveKey (o.key);
        const bool fromFlags = recall->count ("--category") + recall->count ("--style") + recall->count ("--melody-counter") > 0;
        // Said before any work: the folder of an earlier recall may hold the user's own files.
        const auto existing = o.force ? OutputFolder::Existing::replace : OutputFolder::Existing::refuse;
        const auto destination = std::filesystem::path (o.out) / code;
        std::error_code error;
        if (! o.force && std::filesystem::exists (std::filesystem::symlink_status (destination, error)))
            throw ioError ("'" + destination.string() + "' already exists; --force replaces it");
        if (! fromFlags)
        {
            const auto recorded = recordedSound (code, key, "kivo recall " + code + " --category CATEGORY --style STYLE --melody-counter N");
            OutputFolder folder (o.out);
            Progress progress (console);
            writeSound (console, progress, folder, recorded, {}, {}, existing);
            return;
        }
        OutputFolder folder (o.out);
        Progress progress (console);
        progress.show ("searching for " + code);
        writeSound (console, progress, folder, recalledSound (SoundGenerator (key), code, category, style, o.melodyCounter), {},
                    {}, existing);
    });
}

} // namespace kivo::tool
