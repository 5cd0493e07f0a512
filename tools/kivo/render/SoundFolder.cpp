/*
 * Turns a sound's material into the files of its folder: the patch as text, the melody and groove
 * as MIDI loops, the kit's one-shots and a rendered preview WAV. The preview plays the melody
 * through the synth for previewLoops loops, lays the groove on the kit beneath it at a fixed
 * loudness balance, then scales the mix to the preview loudness, or lower where the true peak
 * would pass the ceiling. Every writer here works from a SoundMaterial, which makeMaterial builds
 * at materialSampleRate.
 */
#include "SoundFolder.h"

#include "WavFile.h"

#include "patterns/DrumRender.h"
#include "patterns/DrumVoices.h"
#include "patterns/MidiFile.h"
#include "sound/Companion.h"
#include "sound/Loudness.h"

#include <algorithm>
#include <cmath>

namespace kivo::tool
{

namespace
{

// Used when the melody's tempo is not a finite positive number, so that the step length below
// stays finite.
constexpr float fallbackTempo = 122.0f;
constexpr int melodyChannel = 0;
constexpr float maxVelocity = 127.0f;
// Where the synth or the groove cannot be measured (silent), the groove plays at this fixed level.
constexpr float unmeasuredDrumLevel = 0.3f;

// Decibels to a linear amplitude factor: -6 dB gives about 0.5, and +20 dB gives 10.
float dbGain (double db) { return (float) std::pow (10.0, db / 20.0); }

std::vector<std::uint8_t> textBytes (const std::string& text) { return { text.begin(), text.end() }; }

} // namespace

SoundMaterial makeMaterial (const Sound& sound)
{
    return materialOf (sound, materialSampleRate);
}

Stereo renderPreview (const SoundMaterial& material)
{
    const auto& melody = material.sound.melody;
    const float bpm = std::isfinite (melody.bpm) && melody.bpm > 0.0f ? melody.bpm : fallbackTempo;
    // A step is a sixteenth note: at 120 bpm, 60 / 120 / 4 = 0.125 s.
    const double stepSeconds = 60.0 / bpm / 4.0;
    const int loopSteps = melody.bars * stepsPerBar;

    std::vector<NoteEvent> events;
    for (int loop = 0; loop < previewLoops; ++loop)
        for (const auto& note : melody.notes)
        {
            // Each pass shifts the notes by a whole loop, so a note's second pass starts loopSteps
            // steps after its first.
            const double start = (loop * loopSteps + note.start) * stepSeconds;
            // MIDI velocity 0..127 becomes the 0..1 range the synth expects.
            events.push_back ({ start, NoteEvent::noteOn, note.pitch, (float) note.velocity / maxVelocity });
            events.push_back ({ start + note.length * stepSeconds, NoteEvent::noteOff, note.pitch, 0.0f });
        }

    const double loopsSeconds = previewLoops * loopSteps * stepSeconds;
    auto audio = playNotes (material.sound.patch, std::move (events), materialSampleRate, bpm, loopsSeconds);

    // The last hits ring past the loops: leave room for the longest one-shot.
    std::size_t longestDrum = 0;
    for (const auto& sample : material.kit.samples)
        longestDrum = std::max (longestDrum, sample.size());
    // The buffer must hold the loops plus the longest one-shot, so a hit on the last step is not
    // cut off; channels already longer from the synth's tail keep their length.
    const auto drumsEnd = (std::size_t) std::ceil (loopsSeconds * materialSampleRate) + longestDrum;
    for (auto& channel : audio)
        channel.resize (std::max (channel.size(), drumsEnd), 0.0f);

    Stereo drums;
    // The drums get the same length as the synth audio so the two can be summed sample by sample
    // below.
    for (auto& channel : drums)
        channel.assign (audio[0].size(), 0.0f);
    renderDrums (material.kit, material.sound.groove, bpm, materialSampleRate, previewLoops, drums[0], drums[1]);

    const double synthLoudness = measureIntegratedLoudness (audio[0], audio[1], materialSampleRate);
    const double drumsLoudness = measureIntegratedLoudness (drums[0], drums[1], materialSampleRate);
    // Places the groove previewDrumBalance LU from the synth: with the synth at -20 LUFS and the
    // drums at -14, the gain is dbGain(-20 - 4 + 14) = dbGain(-10), about 0.32.
    const float drumGain = std::isfinite (synthLoudness) && std::isfinite (drumsLoudness)
                               ? dbGain (synthLoudness + previewDrumBalance - drumsLoudness)
                               : unmeasuredDrumLevel;
    for (std::size_t c = 0; c < audio.size(); ++c)
        for (std::size_t i = 0; i < audio[c].size(); ++i)
            audio[c][i] += drumGain * drums[c][i];

    // Scaling a sum is exact: the level that comes out is the level asked for.
    const auto mix = measureLoudness (audio[0], audio[1], materialSampleRate);
    // A silent mix has no finite loudness; it skips this scaling and is left to the peak guard
    // alone.
    if (std::isfinite (mix.loudness) && std::isfinite (mix.truePeak))
    {
        // The smaller of two gains wins: one reaches previewLoudness, the other puts the true peak
        // at truePeakCeiling. Where reaching the loudness would push the peak over the ceiling,
        // the peak's gain applies and the preview ends quieter.
        const float scale = dbGain (std::min (previewLoudness - mix.loudness, truePeakCeiling - mix.truePeak));
        for (auto& channel : audio)
            for (auto& sample : channel)
                sample *= scale;
    }
    // A sample-peak guard after the loudness scaling, and the only level control when the mix
    // could not be measured.
    makePeakSafe (audio);
    return audio;
}

OutputFiles kitFiles (const DrumKit& kit, float sampleRate, const std::string& folder)
{
    OutputFiles files;
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    for (int voice = 0; voice < numDrumVoices; ++voice)
        files.push_back ({ prefix + drumName (voice) + ".wav",
                           wavFile ({ &kit.samples[(std::size_t) voice] }, sampleRate) });
    return files;
}

OutputFiles soundFiles (const SoundMaterial& material)
{
    const auto& melody = material.sound.melody;
    OutputFiles files;
    files.push_back ({ "patch.txt", textBytes (material.sound.patch.serialize()) });
    files.push_back ({ "melody.mid", toLoopMidiFile (melody.notes, melody.bars, melody.bpm, "Melody", melodyChannel) });
    files.push_back ({ "drums.mid", drumsToLoopMidi (material.sound.groove, melody.bpm) });
    for (auto& file : kitFiles (material.kit, materialSampleRate, "kit"))
        files.push_back (std::move (file));

    // The preview is rendered last; it is the costliest step, and its file is the last one in the
    // list.
    const auto preview = renderPreview (material);
    files.push_back ({ "preview.wav", wavFile ({ &preview[0], &preview[1] }, materialSampleRate) });
    return files;
}

} // namespace kivo::tool
