#pragma once

#include "Output.h"
#include "SynthPlayer.h"

#include "engine/Patch.h"
#include "patterns/DrumKit.h"
#include "patterns/DrumPattern.h"
#include "patterns/Melody.h"
#include "sound/Sound.h"

#include <cstdint>

namespace kivo::tool
{

/** The kit and the preview are made at the rate the plug-in starts with. */
constexpr float materialSampleRate = 48000.0f;
/** The preview plays the four-bar melody and groove twice. */
constexpr int previewLoops = 2;

/** A sound with its kit synthesised: what a sound folder is written from. */
struct SoundMaterial
{
    Patch patch;
    Melody melody;
    DrumKit kit;
    DrumPattern groove;
};

SoundMaterial makeMaterial (const Sound& sound);

/** The melody played twice through the synth with the patch, the groove on the kit beneath it, then the
    tails; peak-safe. */
Stereo renderPreview (const SoundMaterial& material);

/** The drum one-shots as WAV files named after the voices ("Kick.wav" …), inside `folder` if not empty. */
OutputFiles kitFiles (const DrumKit& kit, float sampleRate, const std::string& folder);

/** What a sound's folder holds: patch.txt, melody.mid, drums.mid, the kit folder and preview.wav. */
OutputFiles soundFiles (const SoundMaterial& material);

} // namespace kivo::tool
