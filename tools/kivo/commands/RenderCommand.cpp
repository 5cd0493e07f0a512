#include "kivo/cli/Commands.h"
#include "kivo/cli/Options.h"
#include "kivo/cli/Progress.h"
#include "kivo/cli/Text.h"
#include "kivo/files/Output.h"
#include "kivo/files/PatchFile.h"
#include "kivo/render/SynthPlayer.h"
#include "kivo/render/WavFile.h"

#include "engine/Patch.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

namespace kivo::tool
{

namespace
{

constexpr double defaultTempo = 120.0; // what a file without a tempo event plays at
constexpr double maxRenderSeconds = 30.0 * 60.0; // keeps a stray event hours late from filling the memory
constexpr int allNotesOffController = 123;
constexpr int allSoundOffController = 120;

struct RenderOptions
{
    std::string patch;
    std::string midi;
    std::string out;
    int rate = 48000;
    double bpm = 0.0; // read only when --bpm is given
    bool force = false;
};

/** The formats that play: one track, or tracks played together. Format 2 holds independent patterns,
    one after another in time, which a single render cannot honour. */
constexpr int lastPlayableFormat = 1;

juce::MidiFile readMidiFile (const std::string& path)
{
    std::error_code error;
    if (! std::filesystem::is_regular_file (path, error))
        throw ioError ("cannot read the MIDI file '" + path + "': "
                       + (std::filesystem::exists (path, error) ? "not a file" : "no such file"));

    juce::FileInputStream stream (juce::File (std::filesystem::absolute (path).string()));
    if (! stream.openedOk())
        throw ioError ("cannot read the MIDI file '" + path + "'");
    juce::MidiFile file;
    int format = 0;
    if (! file.readFrom (stream, true, &format) || file.getTimeFormat() == 0)
        throw usageError ("'" + path + "' is not a Standard MIDI File");
    if (format > lastPlayableFormat)
        throw usageError ("'" + path + "' is a format " + std::to_string (format)
                          + " MIDI file of independent patterns; only formats 0 and 1 play");
    if (file.getNumTracks() == 0)
        throw usageError ("'" + path + "' holds no tracks");
    return file;
}

/** The file's first tempo, for the delay's divisions when no tempo is given. */
double firstTempo (const juce::MidiFile& file)
{
    juce::MidiMessageSequence tempos;
    file.findAllTempoEvents (tempos);
    for (const auto* event : tempos)
        if (const double seconds = event->message.getTempoSecondsPerQuarterNote(); seconds > 0.0)
            return 60.0 / seconds;
    return defaultTempo;
}

/** Every note of every track and channel, timed by the file's tempo map, or by `bpm` when it is given
    (files in SMPTE time keep their own timing). */
constexpr int maxMidiDataByte = 127;

std::vector<NoteEvent> noteEvents (juce::MidiFile file, std::optional<double> bpm)
{
    const int ticksPerQuarter = file.getTimeFormat();
    const bool fixedTempo = bpm.has_value() && ticksPerQuarter > 0;
    if (! fixedTempo)
        file.convertTimestampTicksToSeconds();

    std::vector<NoteEvent> events;
    for (int track = 0; track < file.getNumTracks(); ++track)
        for (const auto* holder : *file.getTrack (track))
        {
            const auto& message = holder->message;
            const double time = message.getTimeStamp();
            const double seconds = fixedTempo ? time / ticksPerQuarter * 60.0 / *bpm : time;
            // A damaged or hostile file can carry any byte as note or velocity, and timings that
            // convert to nothing: such events are dropped or limited rather than played.
            if (! std::isfinite (seconds) || seconds < 0.0)
                continue;
            const int note = message.getNoteNumber();
            if (note < 0 || note > maxMidiDataByte)
                continue;
            if (message.isNoteOn())
                events.push_back ({ seconds, NoteEvent::noteOn, note, std::clamp (message.getFloatVelocity(), 0.0f, 1.0f) });
            else if (message.isNoteOff())
                events.push_back ({ seconds, NoteEvent::noteOff, note, 0.0f });
            else if (message.isControllerOfType (allNotesOffController)
                     || message.isControllerOfType (allSoundOffController))
                events.push_back ({ seconds, NoteEvent::allNotesOff, 0, 0.0f });
        }
    return events;
}

std::string defaultOutput (const std::string& midiPath)
{
    return std::filesystem::path (midiPath).filename().replace_extension (".wav").string();
}

/** A file of the user's is replaced only when they said so; a device, a pipe or a standard stream
    (/dev/stdout) is written into, never replaced. Checked before rendering, which may take a while. */
void refuseToReplace (const std::string& out, bool force)
{
    std::error_code error;
    if (! force && std::filesystem::is_regular_file (out, error))
        throw ioError ("'" + out + "' exists; --force replaces it");
}

} // namespace

void addRenderCommand (CLI::App& app, Console& console)
{
    auto* render = app.add_subcommand ("render", "Play a MIDI file through the synth with a patch and write a WAV");
    auto options = std::make_shared<RenderOptions>();
    render->add_option ("--patch", options->patch, "The patch file")->required();
    render->add_option ("--midi", options->midi, "A Standard MIDI File (format 0 or 1; every channel plays)")
        ->required();
    render->add_option ("--out", options->out, "The WAV file to write (default: the MIDI file's name, .wav)")
        ->check (outputPath());
    render->add_option ("--rate", options->rate, "Sample rate in Hz")
        ->capture_default_str()
        ->transform (wholeNumberBetween (minSampleRate, maxSampleRate));
    auto* tempo = render->add_option ("--bpm", options->bpm, "Tempo that replaces the file's own")
                      ->check (numberBetween (minTempo, maxTempo));
    render->add_flag ("--force", options->force, "Replace the WAV file if it exists");
    render->footer ("\nThe 24-bit stereo WAV holds the notes and the release and effect tails after them.\n"
                    "Example:\n  kivo render --patch kivo-sounds/AB23CDE45/patch.txt --midi song.mid --out song.wav\n");
    render->callback ([&console, options, tempo]
    {
        const auto& o = *options;
        const auto bpm = tempo->count() > 0 ? std::optional<double> (o.bpm) : std::nullopt;
        const auto patch = readPatchFile (o.patch);
        const auto file = readMidiFile (o.midi);
        const auto events = noteEvents (file, bpm);
        if (std::none_of (events.begin(), events.end(), [] (const NoteEvent& e) { return e.kind == NoteEvent::noteOn; }))
            throw usageError ("'" + o.midi + "' holds no notes to play");
        if (std::any_of (events.begin(), events.end(), [] (const NoteEvent& e) { return e.seconds > maxRenderSeconds; }))
            throw usageError ("'" + o.midi + "' plays longer than " + floatText (maxRenderSeconds / 60.0)
                              + " minutes");

        const auto out = o.out.empty() ? defaultOutput (o.midi) : o.out;
        refuseToReplace (out, o.force);

        Progress progress (console);
        progress.show ("rendering " + o.midi);
        auto audio = playNotes (patch, events, (float) o.rate, (float) bpm.value_or (firstTempo (file)), 0.0);
        makePeakSafe (audio);
        const auto seconds = (double) audio[0].size() / o.rate;
        const auto peak = 20.0 * std::log10 ((double) peakOf (audio, 0, audio[0].size()));
        writeOutputFile (out, wavFile ({ &audio[0], &audio[1] }, o.rate));
        progress.clear();
        console.out << "file       " << out << "\n"
                    << "length     " << floatText (std::round (seconds * 100.0) / 100.0) << " s\n"
                    << "peak       " << levelText (peak, "dBFS") << "\n";
    });
}

} // namespace kivo::tool
