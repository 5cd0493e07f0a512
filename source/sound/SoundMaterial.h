#pragma once

#include "Sound.h"

#include "patterns/DrumKit.h"

namespace kivo
{

/** A sound with its companion ready to play: the sound itself (patch, melody, the values of its kit,
    its groove and its reading) and its kit synthesised at a rate. Immutable once made: the plug-in
    shares one between its job thread, the message thread and the audio thread; the tool writes a
    sound folder from one. */
struct SoundMaterial
{
    Sound sound;
    DrumKit kit;
    /** The rate the kit's samples were synthesised at. Not saved: a restored kit is made for the rate
        the instance runs at. */
    double kitRate = 0.0;
};

/** The sound with its kit synthesised at `sampleRate`; its melody and groove are the sound's own. */
SoundMaterial materialOf (Sound sound, double sampleRate);

/** The same material with its kit synthesised again, from the same values, at `sampleRate`. */
SoundMaterial atRate (SoundMaterial material, double sampleRate);

} // namespace kivo
