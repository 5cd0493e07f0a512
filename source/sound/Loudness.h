#pragma once

#include "Sound.h"

#include "engine/Patch.h"

#include <array>
#include <span>

namespace kivo
{

/** A level as a producer's meter shows it (ITU-R BS.1770): integrated loudness in LUFS and true peak in
    dBTP. Silence reads -inf for both; a measurement that could not be made reads NaN. */
struct LoudnessReading
{
    double loudness = 0.0;
    double truePeak = 0.0;
};

/** Integrated loudness and true peak of a stereo recording (the channels as a stereo pair, `right` at least
    as long as `left`). The true peak is read only where the samples come within 9 dB of the loudest, which
    no inter-sample peak elsewhere can reach: a long recording costs little more than its loudness. */
LoudnessReading measureLoudness (std::span<const float> left, std::span<const float> right, float sampleRate);

/** The integrated loudness alone, without the oversampled peak search. */
double measureIntegratedLoudness (std::span<const float> left, std::span<const float> right, float sampleRate);

/** The loudness, in LUFS, a new sound of each category is set to when it plays the reference phrase:
    around -18 LUFS, the level producers stage a track at, which leaves nearly every sound's attack room
    under the true-peak ceiling. The meter's weighting discounts the lows a bass is made of, so a bass sits
    1 LU higher to keep its weight; a sequence's run of sharp attacks sounds louder than it measures and
    carries the highest peaks, so it sits 1 LU lower. */
constexpr std::array<double, 4> loudnessTargets { -18.0, -17.0, -19.0, -18.0 }; // Stab, Bass, Sequence, Atmos

/** No new sound's true peak on the reference phrase goes above this, in dBTP. */
constexpr double truePeakCeiling = -1.0;

/** Output gains are whole multiples of this many dB, so the same sound gets the same gain on every
    machine although meters may differ in their last digits. */
constexpr double gainStepDb = 0.1;

double loudnessTarget (int category);

/** The output gain of a tenth-dB step count: 10^(tenths / 200). */
float outGainOfSteps (int tenths);

/** What levelling found: the output gain and the reading of the reference phrase at that gain. */
struct Levelling
{
    float outGain = 1.0f;
    LoudnessReading reading;
    /** False when the sound is silent on the phrase or the meter could not run: the gain is then the
        patch's own. */
    bool measured = false;
};

/** The output gain, on the `gainStepDb` grid, that brings the patch playing its category's reference phrase
    (whole synth, effects included, at 48 kHz) to its category's target, lowered where needed to keep the
    true peak at or below the ceiling. Depends on every field of the patch except `outGain`. */
Levelling levelPatch (const Patch& patch);

/** Sets the sound's output gain by `levelPatch`, measured as render version 1 plays, and records its
    reading. */
void levelSound (Sound& sound);

/** For a sound of render version 3 or later with shapers, levelled by `levelSound`: its reading taken
    again as it plays (its shapers fold back less, which moves the reading by a few tenths at most), and
    its gain stepped down where its true peak now passes the ceiling. */
void readAsPlayed (Sound& sound);

} // namespace kivo
