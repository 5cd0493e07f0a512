/*
 * Registers the melody, groove, midi melody, midi drums and kit subcommands, which derive patterns
 * from a user key and a sound code and either print them as text or write MIDI or WAV files. Each
 * command binds its options into its own shared MelodyOptions or DrumOptions, so the callback,
 * which runs after parsing, sees the parsed values. The shared adders bind the common flags, and
 * each command adds its own bpm, rate, version, out or loop options to the same struct. makeMelody
 * and readDrums resolve the typed key, code and names only when a callback runs.
 */
#include "kivo/render/SoundFolder.h"
#include "kivo/cli/Commands.h"
#include "kivo/cli/Options.h"
#include "kivo/cli/Text.h"
#include "kivo/files/Output.h"

#include "engine/Patch.h"
#include "generator/ChoiceNames.h"
#include "patterns/DrumKit.h"
#include "patterns/Groove.h"
#include "patterns/MelodyText.h"
#include "patterns/MidiFile.h"
#include "patterns/TechnoMelody.h"
#include "seed/UserDna.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <ostream>

namespace kivo::tool
{

namespace
{

// The default of --bpm on midi drums, the only command that reads DrumOptions::bpm.
constexpr double defaultDrumsTempo = 122.0;
// Passed as the channel argument of the MIDI writers; the help of midi melody calls this channel
// 1.
constexpr int melodyChannel = 0;

/** The seeds of a melody as the new-sound job makes it; root, scale and tempo left to the generator. */
struct MelodyOptions
{
    KeyOptions key;
    std::string code;
    std::uint64_t counter = 0;
    std::string category = "random";
    std::string style = "deep";
    // -1 for root and scale, and 0 for bpm, are passed to generateTechnoMelody unchanged, and the
    // option help says they leave the choice to the generator.
    int root = -1;
    int scale = -1;
    double bpm = 0.0;
    // Bound only by midi melody; the plain melody command leaves loop and out at their defaults.
    bool loop = false;
    std::string out;
};

void addMelodyOptions (CLI::App& command, MelodyOptions& options)
{
    addKeyOptions (command, options.key);
    command.add_option ("--code", options.code, "Sound code, for example AB23CDE45")->required();
    command.add_option ("--counter", options.counter, "The melody counter")
        ->capture_default_str()
        ->check (decimalCounter());
    command.add_option ("--category", options.category, listOfNames (categoryNames, ", ") + ", or a code")
        ->capture_default_str();
    command.add_option ("--style", options.style, listOfNames (styleNames, ", ") + ", or a code")->capture_default_str();
    // The range starts at -1 so the "generator chooses" value passes alongside the twelve pitch
    // classes 0 to 11.
    command.add_option ("--root", options.root, "Pitch class of the key, 0 = C (-1: the generator chooses)")
        ->capture_default_str()
        ->transform (wholeNumberBetween (-1, 11));
    // -1 to 2: the three listed scales plus the "generator chooses" value.
    command.add_option ("--scale", options.scale, "0 natural minor, 1 dorian, 2 phrygian (-1: the generator chooses)")
        ->capture_default_str()
        ->transform (wholeNumberBetween (-1, 2));
    // Starts at 0 so the "generator chooses" value passes; midi drums instead starts its --bpm at
    // minTempo, having no such value.
    command.add_option ("--bpm", options.bpm, "Tempo (0: the generator chooses)")
        ->capture_default_str()
        ->check (numberBetween (0.0, maxTempo));
}

// Resolves the key, code, category and style in that order when the callback runs, so a bad value
// fails then; the seed comes from melodySeed of key, code and counter.
Melody makeMelody (const MelodyOptions& o)
{
    const auto key = resolveKey (o.key);
    const auto code = soundCode (o.code);
    const int category = parseCategory (o.category);
    const int style = parseStyle (o.style);
    return generateTechnoMelody (melodySeed (key, code, o.counter), category, style, o.root, o.scale, (float) o.bpm);
}

/** The seeds of a kit and groove: the key, the code and the style. */
struct DrumOptions
{
    KeyOptions key;
    std::string code;
    std::string style = "deep";
    double bpm = defaultDrumsTempo;
    // rate, version and noMetal are bound only by kit; bpm and loop only by midi drums; out by
    // midi drums and kit.
    int rate = (int) materialSampleRate;
    int version = currentKitVersion;
    bool noMetal = false;
    bool loop = false;
    std::string out;
};

// Binds only the key, code and style; each command adds whatever else it reads.
void addDrumOptions (CLI::App& command, DrumOptions& options)
{
    addKeyOptions (command, options.key);
    command.add_option ("--code", options.code, "Sound code, for example AB23CDE45")->required();
    command.add_option ("--style", options.style, listOfNames (styleNames, ", ") + ", or a code")->capture_default_str();
}

// The resolved inputs that groove, midi drums and kit all start from.
struct Drums
{
    UserKey key;
    std::string code;
    int style = 0;
};

/** `--loop`: the form a sound's folder holds, a clip of exactly four bars (drums swung as the preview
    plays them) that a DAW repeats without drifting. */
void addLoopFlag (CLI::App& command, bool& loop)
{
    command.add_flag ("--loop", loop, "Write a four-bar loop, as a sound's folder holds it: the track ends at the "
                                      "loop's end, drums swung as the preview plays them");
}

Drums readDrums (const DrumOptions& o)
{
    auto key = resolveKey (o.key);
    auto code = soundCode (o.code);
    return { key, code, parseStyle (o.style) };
}

} // namespace

void addPatternCommands (CLI::App& app, Console& console)
{
    auto* melody = app.add_subcommand ("melody", "Print the melody of a sound in its saved text form");
    auto melodyOptions = std::make_shared<MelodyOptions>();
    addMelodyOptions (*melody, *melodyOptions);
    melody->footer ("\nExample:\n  kivo melody --key-text alice --code AB23CDE45 --counter 0 --category bass "
                    "--style dub\n");
    melody->callback ([&console, melodyOptions] { console.out << melodyToText (makeMelody (*melodyOptions)) << "\n"; });

    auto* groove = app.add_subcommand ("groove", "Print the groove of a kit code: swing, then step,voice,velocity");
    auto grooveOptions = std::make_shared<DrumOptions>();
    addDrumOptions (*groove, *grooveOptions);
    groove->footer ("\nExample:\n  kivo groove --key-text alice --code AB23CDE45 --style raw\n");
    // Prints a "swing=" line, then one "step,voice,velocity" line per hit, in the order of
    // pattern.hits.
    groove->callback ([&console, grooveOptions]
    {
        const auto drums = readDrums (*grooveOptions);
        const auto pattern = generateGroove (drums.key, drums.code, drums.style);
        console.out << "swing=" << floatText (pattern.swing) << "\n";
        for (const auto& hit : pattern.hits)
            console.out << hit.step << "," << hit.voice << "," << hit.velocity << "\n";
    });

    auto* midi = app.add_subcommand ("midi", "Write a melody or a groove as a Standard MIDI File");
    // Exactly one of `melody` or `drums` must follow; `kivo midi` alone is a usage error.
    midi->require_subcommand (1);
    midi->footer ("\nExamples:\n  kivo midi melody --key-text alice --code AB23CDE45 --out melody.mid\n"
                  "  kivo midi drums --key-text alice --code AB23CDE45 --style dub --out drums.mid\n");

    auto* midiMelody = midi->add_subcommand ("melody", "Write the melody on MIDI channel 1, track \"Melody\"");
    auto midiMelodyOptions = std::make_shared<MelodyOptions>();
    addMelodyOptions (*midiMelody, *midiMelodyOptions);
    midiMelody->add_option ("--out", midiMelodyOptions->out, "The .mid file to write")->required()->check (outputPath());
    addLoopFlag (*midiMelody, midiMelodyOptions->loop);
    midiMelody->footer ("\nExample:\n  kivo midi melody --key-text alice --code AB23CDE45 --out melody.mid\n");
    midiMelody->callback ([midiMelodyOptions]
    {
        const auto melody = makeMelody (*midiMelodyOptions);
        // With --loop the writer also takes melody.bars, so the track can end at the loop's end;
        // without it only the notes and tempo go in.
        writeOutputFile (midiMelodyOptions->out,
                         midiMelodyOptions->loop ? toLoopMidiFile (melody.notes, melody.bars, melody.bpm, "Melody", melodyChannel)
                                                 : toMidiFile (melody.notes, melody.bpm, "Melody", melodyChannel));
    });

    auto* midiDrums = midi->add_subcommand ("drums", "Write the groove as General MIDI drums on channel 10");
    auto midiDrumsOptions = std::make_shared<DrumOptions>();
    addDrumOptions (*midiDrums, *midiDrumsOptions);
    // Unlike the melody's --bpm, this one has no 0 value: the groove has no tempo of its own, so
    // the tempo written is always this one.
    midiDrums->add_option ("--bpm", midiDrumsOptions->bpm, "Tempo")
        ->capture_default_str()
        ->check (numberBetween (minTempo, maxTempo));
    midiDrums->add_option ("--out", midiDrumsOptions->out, "The .mid file to write")->required()->check (outputPath());
    addLoopFlag (*midiDrums, midiDrumsOptions->loop);
    midiDrums->footer ("\nExample:\n  kivo midi drums --key-text alice --code AB23CDE45 --style dub --out drums.mid\n");
    midiDrums->callback ([midiDrumsOptions]
    {
        const auto drums = readDrums (*midiDrumsOptions);
        const auto groove = generateGroove (drums.key, drums.code, drums.style);
        const auto bpm = (float) midiDrumsOptions->bpm;
        writeOutputFile (midiDrumsOptions->out, midiDrumsOptions->loop ? drumsToLoopMidi (groove, bpm) : drumsToMidi (groove, bpm));
    });

    auto* kit = app.add_subcommand ("kit", "Write the nine drum one-shots of a kit code as 24-bit WAV files");
    auto kitOptions = std::make_shared<DrumOptions>();
    addDrumOptions (*kit, *kitOptions);
    kit->add_option ("--rate", kitOptions->rate, "Sample rate in Hz")
        ->capture_default_str()
        ->transform (wholeNumberBetween (minSampleRate, maxSampleRate));
    // The range runs from firstKitVersion to currentKitVersion, which is also the default.
    kit->add_option ("--version", kitOptions->version, "Kit algorithm (1 first, 2 second, 3 ringing, 4 current: version 3 made at 48 kHz for every rate)")
        ->capture_default_str()
        ->transform (wholeNumberBetween (firstKitVersion, currentKitVersion));
    // Stored inverted: the generator receives `! noMetal`, so the flag turns metal hits off.
    kit->add_flag ("--no-metal", kitOptions->noMetal, "Keep the rim; never a metal hit in its place");
    kit->add_option ("--out", kitOptions->out, "Folder for Kick.wav, Clap.wav, ...")->required()->check (outputPath());
    kit->footer ("\nExample:\n  kivo kit --key-text alice --code AB23CDE45 --style hypnotic --out kit\n");
    kit->callback ([kitOptions]
    {
        const auto& o = *kitOptions;
        const auto drums = readDrums (o);
        const auto rate = (float) o.rate;
        OutputFolder folder (o.out);
        // The kit is seeded from kitSeed of the key and code; its brightness comes from the key's
        // UserDna; the rate is passed as a float.
        const auto samples = generateKitSeeded (kitSeed (drums.key, drums.code), UserDna::fromKey (drums.key).brightness,
                                                rate, drums.style, ! o.noMetal, o.version);
        // The nine samples become files under the --out folder through kitFiles, with an empty
        // third argument.
        folder.commitFiles (kitFiles (samples, rate, {}));
    });
}

} // namespace kivo::tool
