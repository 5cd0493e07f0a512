#pragma once

#include "SoundFeatures.h"
#include "engine/Patch.h"
#include "engine/PatchRuntime.h"

#include <memory>
#include <span>
#include <vector>

namespace kivo
{

/** The note the analysis plays for a category: its number, how many samples it is held, and how
    many samples are rendered in all (the hold plus one second of release). */
struct AnalysisNote
{
    int note = 60;
    int heldSamples = 0;
    int totalSamples = 0;
};

AnalysisNote analysisNoteFor (int category, float sampleRate);

/** The wavetables of the last measured patch. Building them is about half the cost of a
    measurement and they depend only on `wa` and `wb`, so measuring the same oscillators again (the
    search re-measures a patch after levelling it) reuses them. */
using AnalysisTables = std::shared_ptr<const PatchRuntime>;

/** Renders the patch's analysis note through a private synth, with chorus, delay and reverb off
    (time-based effects would blur the measurement), mixed to mono. Empty when a sample is not
    finite. `tables` is reused when it holds the patch's wavetables and replaced otherwise. */
std::vector<float> renderAnalysisNote (const Patch& patch, float sampleRate, AnalysisTables& tables);

/** Measures a mono recording of `note`. Silence, or an attack without spectrum, give a record with
    `valid` false. */
SoundFeatures measureSound (std::span<const float> mono, int note, float sampleRate);

/** Renders one note of the patch and measures it. */
SoundFeatures analyze (const Patch& patch, float sampleRate);
SoundFeatures analyze (const Patch& patch, float sampleRate, AnalysisTables& tables);

} // namespace kivo
