#pragma once

#include "Patch.h"
#include "WaveCycle.h"

#include <algorithm>
#include <vector>

namespace kivo
{

/** Eight single-cycle frames to morph through, each stored at eleven band-limited levels so any
    pitch plays without aliasing. Built once off the audio thread, then read-only. */
class Wavetable
{
public:
    static constexpr int numFrames = 8;
    static constexpr int numLevels = 11;
    /** One cycle plus a guard sample equal to sample 0, so interpolation never wraps. */
    static constexpr int levelStride = cycleLength + 1;
    static constexpr int frameStride = numLevels * levelStride;
    static constexpr int totalSize = numFrames * frameStride;

    /** Level 0 of every frame is normalised to this peak. */
    static constexpr double framePeak = 0.95;

    /** All zeros until built. */
    Wavetable() : samples ((std::size_t) totalSize, 0.0f) {}

    /** (Re)fills the whole table from the `WaveSpec`. Allocates working memory; not for the audio thread. */
    void build (const WaveSpec& wave);

    /** One cycle of n samples at morph position pos, read from level 0. */
    std::vector<float> preview (float pos, int n) const;

    /** The 2049 samples of one frame at one level. */
    const float* level (int frame, int lvl) const { return samples.data() + frame * frameStride + lvl * levelStride; }

private:
    std::vector<float> samples;
};

/** Highest harmonic kept by a level: level L holds harmonics 1 to (1024 >> L) - 1. */
constexpr int harmonicLimit (int lvl) { return (cycleLength / 2) >> lvl; }

/** The smallest level whose highest harmonic stays below 0.45 × the sample rate with 2 % margin, for
    fundamental `frequency` widened by `widening` (1 for plain playback); 10 (silence) if none does. */
inline int chooseLevel (double frequency, double sampleRate, double widening)
{
    const double highest = frequency * 1.02 * widening * 1024.0 / (0.45 * sampleRate);
    double limit = 1.0;
    for (int lvl = 0; lvl < Wavetable::numLevels - 1; ++lvl, limit *= 2.0)
        if (highest <= limit)
            return lvl;
    return Wavetable::numLevels - 1;
}

/** Oscillator A's level under FM from render version 2. Phase modulation at `fmRatio` times the note
    puts sidebands on every harmonic: the widening covers how far the harmonics themselves swing, and
    this leaves room for `sidebands` more of the modulator's steps beyond the top harmonic, so that
    they no longer fold back. Never silences a note the plain rule plays: where no table leaves that
    room, the one with the fewest harmonics plays. */
inline int chooseLevelWithSidebands (double frequency, double sampleRate, double widening, double fmRatio, int sidebands)
{
    const double room = 0.45 * sampleRate;
    const double beyondTop = fmRatio * sidebands;
    int lvl = chooseLevel (frequency, sampleRate, widening);
    const int fewest = Wavetable::numLevels - 2;
    while (lvl < fewest && frequency * 1.02 * (widening * (double) harmonicLimit (lvl) + beyondTop) > room)
        ++lvl;
    return lvl;
}

/** Where a morph position reads: the two neighbouring frames of one level and the weight between. */
struct WaveReader
{
    const float* first = nullptr;
    const float* second = nullptr;
    float mix = 0.0f;
};

inline WaveReader makeReader (const Wavetable& table, float pos, int lvl)
{
    const float p = std::clamp (pos * 7.0f, 0.0f, 7.0f);
    const int f1 = (int) p;
    const int f2 = f1 < 7 ? f1 + 1 : 7;
    return { table.level (f1, lvl), table.level (f2, lvl), p - (float) f1 };
}

/** The lookup rule: linear between samples, then linear between frames. `position` is in samples,
    0 to 2048. With no weight on the second frame its read is skipped, which changes nothing. */
inline float readWave (const WaveReader& r, double position)
{
    const int whole = (int) position;
    const float fr = (float) (position - whole);
    const int i = whole & (cycleLength - 1);
    const float a = r.first[i] + (r.first[i + 1] - r.first[i]) * fr;
    if (r.mix == 0.0f)
        return a;
    const float b = r.second[i] + (r.second[i + 1] - r.second[i]) * fr;
    return a + (b - a) * r.mix;
}

} // namespace kivo
