#pragma once

#include "SynthPlayer.h"

#include "kivo/files/Output.h"

#include "engine/Patch.h"
#include "patterns/DrumKit.h"
#include "patterns/DrumPattern.h"
#include "patterns/Melody.h"
#include "sound/Sound.h"
#include "sound/SoundMaterial.h"

#include <cstdint>

namespace kivo::tool
{

/** The kit and the preview are made at the rate the plug-in starts with. */
constexpr float materialSampleRate = 48000.0f;
/** The preview plays the four-bar melody and groove twice. */
constexpr int previewLoops = 2;

/** A sound with its kit synthesised at the rate the plug-in starts with: what a sound folder is written from. */
SoundMaterial makeMaterial (const Sound& sound);

/** The preview's integrated loudness, whatever the sound, so that one preview after another plays at the
    same level: the synth's own level, which leaves the drums' peaks room under the ceiling new sounds keep. */
constexpr double previewLoudness = -18.0;
/** How far, in LU, the groove sits under the synth in the preview: it backs the sound, it does not lead. */
constexpr double previewDrumBalance = -4.0;

/** The melody played twice through the synth with the patch, the groove on the kit beneath it at
    `previewDrumBalance` from the synth by loudness, then the tails; the whole brought to
    `previewLoudness`, or below where its true peak would pass the ceiling. */
Stereo renderPreview (const SoundMaterial& material);

/** The drum one-shots as WAV files named after the voices ("Kick.wav" …), inside `folder` if not empty. */
OutputFiles kitFiles (const DrumKit& kit, float sampleRate, const std::string& folder);

/** What a sound's folder holds: patch.txt, melody.mid and drums.mid as four-bar loops (the drums swung as
    the preview plays them), the kit folder and preview.wav. */
OutputFiles soundFiles (const SoundMaterial& material);

} // namespace kivo::tool
