#pragma once

#include "Lv2Plugin.h"

#include <vector>

namespace kivo::peers
{

/** What every instrument plays: sixteen notes, three semitones apart from E2 (the engine benchmark's
    chord), struck together at the first frame and held to the end. */
struct Chord
{
    static constexpr int notes = 16;
    static constexpr int lowest = 40;
    static constexpr int step = 3;
    static constexpr int velocity = 102;    // 0.8 of full scale, to the nearest MIDI value

    static std::vector<MidiEvent> noteOns();
};

/** One rendering of the chord and what it cost. */
struct Rendering
{
    double processorSeconds = 0.0;      // the rendering thread's own time: a busy machine barely moves it
    double audioSeconds = 0.0;
    double otherThreadsSeconds = 0.0;   // what the plug-in's other threads spent meanwhile
    float peak = 0.0f;                  // largest sample, either channel
    float lastSecondRms = 0.0f;         // both channels: shows the chord is still held at the end
    std::vector<float> left, right;     // the whole output, when asked for

    double timesRealTime() const { return audioSeconds / processorSeconds; }
};

/** Processor time of the whole process minus the calling thread's: what the plug-ins' own threads spend. */
double otherThreadsSeconds();

/** Runs `warmUpBlocks` empty blocks (untimed: whatever the plug-in finishes setting up after its
    first blocks), then the chord for `frames` frames in blocks of `blockLength`, timing only that. */
Rendering renderChord (Lv2Plugin& plugin, double sampleRate, int blockLength, int frames, int warmUpBlocks, bool keepOutput);

} // namespace kivo::peers
