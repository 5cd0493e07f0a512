#include "Loudness.h"

#include "ReferencePhrase.h"

#include "engine/Drive.h"
#include "engine/SoftClip.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace kivo
{
namespace
{

constexpr double notMeasured = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t meterChunkFrames = 4096;

// The synth's output stage: gain, DC blocker, then softClip scaled to this ceiling. The reference phrase is
// rendered once at a probe gain small enough that the clipper is almost straight; undoing it recovers the
// output before the clipper, which is linear in the output gain, so every candidate gain is a multiplication
// and a clip away rather than another render of the whole synth.
constexpr float synthOutputCeiling = 0.98f;
// Powers of two: the probe's output before the clipper is the unit-gain output scaled exactly.
constexpr std::array<float, 2> probeGains { 1.0f / 64.0f, 1.0f / 4096.0f };
// Where the clipper is still steep enough to be undone to float precision (its slope there is 0.18).
constexpr float invertibleInput = 1.5f;
// The output stage reaches -1 dBFS at a clipper input of 1.406 (+2.96 dB): no gain that puts the peaks higher
// can keep the true peak under the ceiling.
constexpr double highestClipperInputDb = 2.96;

// The true peak is searched for in blocks of this many frames, among those within this margin of the
// loudest sample. The meter interpolates four times over with a windowed sinc of 12 or 13 taps a phase; the
// sum of a phase's magnitudes, the most it can lift a stretch by, stays under 2.5 (8 dB) even unwindowed.
constexpr std::size_t peakSearchBlock = 512;
constexpr double peakSearchMarginDb = 9.0;

constexpr int fewestSteps = -600; // -60 dB
constexpr int mostSteps = 210;    // +21 dB; the patch keeps its output gain at 12 or below
constexpr int loudnessRounds = 6;
constexpr int peakRounds = 8;

struct MeterDeleter
{
    void operator() (ebur128_state* state) const { ebur128_destroy (&state); }
};
using Meter = std::unique_ptr<ebur128_state, MeterDeleter>;

enum class Measure { loudness, truePeak };

LoudnessReading meter (std::span<const float> left, std::span<const float> right, float sampleRate, Measure what)
{
    if (! (std::isfinite (sampleRate) && sampleRate >= 1.0f))
        return { notMeasured, notMeasured };
    const bool loudness = what != Measure::truePeak;
    const bool truePeak = what != Measure::loudness;
    const int mode = (loudness ? EBUR128_MODE_I : 0) | (truePeak ? EBUR128_MODE_TRUE_PEAK : 0);
    Meter state (ebur128_init (2, (unsigned long) std::lround (sampleRate), mode));
    if (state == nullptr)
        return { notMeasured, notMeasured };

    const auto frames = std::min (left.size(), right.size());
    std::vector<float> interleaved (2 * std::min (frames, meterChunkFrames));
    for (std::size_t start = 0; start < frames; start += meterChunkFrames)
    {
        const auto n = std::min (meterChunkFrames, frames - start);
        for (std::size_t i = 0; i < n; ++i)
        {
            interleaved[2 * i] = left[start + i];
            interleaved[2 * i + 1] = right[start + i];
        }
        if (ebur128_add_frames_float (state.get(), interleaved.data(), n) != EBUR128_SUCCESS)
            return { notMeasured, notMeasured };
    }

    LoudnessReading reading { notMeasured, notMeasured };
    if (loudness && ebur128_loudness_global (state.get(), &reading.loudness) != EBUR128_SUCCESS)
        reading.loudness = notMeasured;
    if (truePeak)
    {
        double peak = 0.0;
        for (unsigned channel = 0; channel < 2; ++channel)
        {
            double channelPeak = 0.0;
            if (ebur128_true_peak (state.get(), channel, &channelPeak) != EBUR128_SUCCESS)
                return { reading.loudness, notMeasured };
            peak = std::max (peak, channelPeak);
        }
        reading.truePeak = 20.0 * std::log10 (peak);
    }
    return reading;
}

/** The true peak of a stereo recording as the meter reads it over the whole, found by reading only the
    stretches whose samples come within `peakSearchMarginDb` of the largest: the meter's interpolator cannot
    lift a quieter stretch that far, so the others cannot hold the peak. Each stretch is read with a block
    of its quieter surroundings on both sides, so that the interpolator starts and ends away from it. */
double truePeakOf (std::span<const float> left, std::span<const float> right, float sampleRate)
{
    const auto frames = std::min (left.size(), right.size());
    const auto blocks = (frames + peakSearchBlock - 1) / peakSearchBlock;
    std::vector<float> blockPeaks (blocks, 0.0f);
    for (const auto channel : { left, right })
        for (std::size_t i = 0; i < frames; ++i)
            blockPeaks[i / peakSearchBlock] = std::max (blockPeaks[i / peakSearchBlock], std::abs (channel[i]));
    float loudest = 0.0f;
    for (const float peak : blockPeaks)
        loudest = std::isnan (peak) || std::isnan (loudest) ? NAN : std::max (loudest, peak);
    if (! (loudest > 0.0f))
        return std::isnan (loudest) || ! (std::isfinite (sampleRate) && sampleRate >= 1.0f) ? notMeasured : -HUGE_VAL;

    const float threshold = loudest * (float) std::pow (10.0, -peakSearchMarginDb / 20.0);
    double peak = -HUGE_VAL;
    for (std::size_t b = 0; b < blocks;)
    {
        if (blockPeaks[b] < threshold)
        {
            ++b;
            continue;
        }
        auto end = b;
        while (end < blocks && blockPeaks[end] >= threshold)
            ++end;
        const auto first = (b == 0 ? 0 : b - 1) * peakSearchBlock;
        const auto last = std::min (frames, (end + 1) * peakSearchBlock);
        const auto reading = meter (left.subspan (first, last - first), right.subspan (first, last - first), sampleRate,
                                    Measure::truePeak);
        if (std::isnan (reading.truePeak))
            return notMeasured;
        peak = std::max (peak, reading.truePeak);
        b = end;
    }
    return peak;
}

/** The clipper's input for an output `y` inside (-1, 1): the root of x^3 - 9y x^2 + 27x - 27y near y. */
double unclip (double y)
{
    double x = y;
    for (int i = 0; i < 50; ++i)
    {
        const double f = ((x - 9.0 * y) * x + 27.0) * x - 27.0 * y;
        const double slope = (3.0 * x - 18.0 * y) * x + 27.0;
        const double step = f / slope;
        x -= step;
        if (std::abs (step) <= 1e-15 * std::abs (x))
            break;
    }
    return x;
}

/** The reference phrase of a patch as the synth's output before its clipper, at unit output gain. */
struct UnclippedPhrase
{
    StereoAudio audio;
    float peak = 0.0f; // the largest sample
};

UnclippedPhrase unclippedPhrase (const Patch& patch)
{
    UnclippedPhrase phrase;
    const float limit = synthOutputCeiling * softClip (invertibleInput);
    for (const float gain : probeGains)
    {
        auto probe = patch;
        probe.outGain = gain;
        phrase.audio = renderReferencePhrase (probe);
        float peak = 0.0f;
        for (const auto& channel : phrase.audio)
            for (const float y : channel)
                peak = std::max (peak, std::abs (y));
        if (peak <= limit || gain == probeGains.back())
        {
            phrase.peak = 0.0f;
            for (auto& channel : phrase.audio)
                for (float& y : channel)
                {
                    const double clipped = std::clamp ((double) y / synthOutputCeiling, -0.999999, 0.999999);
                    y = (float) (unclip (clipped) / (double) gain);
                    phrase.peak = std::max (phrase.peak, std::abs (y));
                }
            break;
        }
    }
    return phrase;
}

/** The integrated loudness of the unit-gain phrase, measured scaled by a power of two that brings its peak
    near full scale, so that a quiet patch stays above the meter's absolute gate. `work` is scratch space. */
double unitLoudness (const UnclippedPhrase& phrase, StereoAudio& work)
{
    const float scale = std::exp2 (std::round (-std::log2 (phrase.peak)));
    for (std::size_t c = 0; c < work.size(); ++c)
    {
        work[c].resize (phrase.audio[c].size());
        for (std::size_t i = 0; i < work[c].size(); ++i)
            work[c][i] = phrase.audio[c][i] * scale;
    }
    return measureIntegratedLoudness (work[0], work[1], referenceRate) - 20.0 * std::log10 ((double) scale);
}

/** The synth's output for the phrase at the output gain of `steps`, into `out`. */
const StereoAudio& atGain (const UnclippedPhrase& phrase, int steps, StereoAudio& out)
{
    const float gain = outGainOfSteps (steps);
    for (std::size_t c = 0; c < out.size(); ++c)
    {
        out[c].resize (phrase.audio[c].size());
        for (std::size_t i = 0; i < out[c].size(); ++i)
            out[c][i] = softClip (phrase.audio[c][i] * gain) * synthOutputCeiling;
    }
    return out;
}

/** How much quieter, in dB, the output stage (clipper and ceiling) makes the phrase at the gain of `steps`
    than a straight gain would: the ratio of their energies. */
double clipperLoss (const UnclippedPhrase& phrase, int steps)
{
    const float gain = outGainOfSteps (steps);
    double straight = 0.0, clipped = 0.0;
    for (const auto& channel : phrase.audio)
        for (const float x : channel)
        {
            const float y = softClip (x * gain) * synthOutputCeiling;
            straight += (double) x * (double) x;
            clipped += (double) y * (double) y;
        }
    return straight > 0.0 ? 10.0 * std::log10 (clipped / (straight * (double) gain * (double) gain)) : 0.0;
}

int stepsOf (double db) { return (int) std::lround (db / gainStepDb); }

int clampSteps (int steps) { return std::clamp (steps, fewestSteps, mostSteps); }

} // namespace

LoudnessReading measureLoudness (std::span<const float> left, std::span<const float> right, float sampleRate)
{
    return { measureIntegratedLoudness (left, right, sampleRate), truePeakOf (left, right, sampleRate) };
}

double measureIntegratedLoudness (std::span<const float> left, std::span<const float> right, float sampleRate)
{
    return meter (left, right, sampleRate, Measure::loudness).loudness;
}

double loudnessTarget (int category)
{
    return loudnessTargets[(std::size_t) std::clamp (category, 0, 3)];
}

float outGainOfSteps (int tenths)
{
    return (float) std::pow (10.0, (double) tenths * gainStepDb / 20.0);
}

Levelling levelPatch (const Patch& patch)
{
    Levelling result;
    result.outGain = patch.outGain;

    const auto phrase = unclippedPhrase (patch);
    StereoAudio work;
    const double loudness = phrase.peak > 0.0f ? unitLoudness (phrase, work) : -HUGE_VAL;
    if (! std::isfinite (loudness) || ! std::isfinite (phrase.peak))
    {
        // Silent on the phrase (-inf) or not measurable (NaN): nothing to aim with; the gain stays.
        result.reading = { loudness, std::isnan (loudness) ? loudness : -HUGE_VAL };
        return result;
    }

    // Where a straight output stage would meet the target, never so loud that the peaks could not pass the
    // ceiling. The clipper takes some loudness away as the peaks reach into it; the energy it removes is a
    // close estimate of that, far cheaper than a meter reading, and the meter checks the result.
    const double target = loudnessTarget (patch.category);
    const double peakDb = 20.0 * std::log10 ((double) phrase.peak);
    const int highest = clampSteps ((int) std::floor ((highestClipperInputDb - peakDb) / gainStepDb));
    const auto towards = [&] (int from, double reached) { return std::min (clampSteps (from + stepsOf (target - reached)), highest); };
    int steps = towards (0, loudness);
    for (int round = 0; round < loudnessRounds; ++round)
    {
        const int next = towards (steps, loudness + (double) steps * gainStepDb + clipperLoss (phrase, steps));
        if (next == steps)
            break;
        steps = next;
    }

    const auto measureAt = [&phrase, &work] (int at)
    {
        const auto& out = atGain (phrase, at, work);
        return measureLoudness (out[0], out[1], referenceRate);
    };
    auto reading = measureAt (steps);
    if (const int next = towards (steps, reading.loudness); std::isfinite (reading.loudness) && next != steps)
    {
        steps = next;
        reading = measureAt (steps);
    }

    // The true peak, inter-sample peaks included, is known only after the clipper: step down until it keeps
    // under the ceiling.
    for (int round = 0; round < peakRounds && reading.truePeak > truePeakCeiling && steps > fewestSteps; ++round)
    {
        steps = clampSteps (steps - std::max (1, (int) std::ceil ((reading.truePeak - truePeakCeiling) / gainStepDb)));
        reading = measureAt (steps);
    }

    result.outGain = outGainOfSteps (steps);
    result.reading = reading;
    result.measured = true;
    return result;
}

void levelSound (Sound& sound)
{
    // Measured as the first render version plays, so that no sound's gain moves with a render version.
    auto measured = sound.patch;
    measured.render = Patch {}.render;
    const auto levelling = levelPatch (measured);
    sound.acceptedGain = sound.patch.outGain;
    sound.patch.outGain = levelling.outGain;
    sound.loudness = levelling.reading.loudness;
    sound.truePeak = levelling.reading.truePeak;
}

void readAsPlayed (Sound& sound)
{
    // Before version 3 a sound plays the phrase within a few hundredths of how the first version does,
    // and version 3 differs from 2 only in its shapers: a sound without them is read as levelled, and
    // a press spends no second render on it.
    const auto& p = sound.patch;
    const bool shaped = p.foldAmt > Drive::threshold || p.preDrive > Drive::threshold || p.driveMix > Drive::threshold;
    if (playedRender (p.render) < 3 || ! shaped || ! std::isfinite (sound.loudness) || ! (p.outGain > 0.0f))
        return;
    const auto readingOf = [] (const Patch& patch)
    {
        const auto audio = renderReferencePhrase (patch);
        return measureLoudness (audio[0], audio[1], referenceRate);
    };
    auto reading = readingOf (sound.patch);
    int steps = clampSteps ((int) std::lround (200.0 * std::log10 ((double) sound.patch.outGain)));
    for (int round = 0; round < peakRounds && reading.truePeak > truePeakCeiling && steps > fewestSteps; ++round)
    {
        steps = clampSteps (steps - std::max (1, (int) std::ceil ((reading.truePeak - truePeakCeiling) / gainStepDb)));
        sound.patch.outGain = outGainOfSteps (steps);
        reading = readingOf (sound.patch);
    }
    if (std::isfinite (reading.loudness))
    {
        sound.loudness = reading.loudness;
        sound.truePeak = reading.truePeak;
    }
}

} // namespace kivo
