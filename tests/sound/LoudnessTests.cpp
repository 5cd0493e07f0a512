#include "sound/Loudness.h"
#include "sound/ReferencePhrase.h"
#include "sound/SoundRecipe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

// A new sound's output gain comes from a loudness meter reading of the sound playing a fixed phrase. The
// tests measure rendered audio the way a producer's meter would, and pin the gains of a few codes, which
// saved and recalled sounds depend on.

namespace kivo
{
namespace
{

StereoAudio sine (double frequency, double amplitudeDb, double phase, double seconds)
{
    const double amplitude = std::pow (10.0, amplitudeDb / 20.0);
    StereoAudio audio;
    for (auto& channel : audio)
        for (int i = 0; i < (int) (seconds * referenceRate); ++i)
            channel.push_back ((float) (amplitude * std::sin (2.0 * std::numbers::pi * frequency * i / referenceRate + phase)));
    return audio;
}

TEST (Loudness, TheMeterReadsReferenceSignals)
{
    // A stereo 1 kHz sine reads its own level in LUFS; a sine at a quarter of the rate sampled 45 degrees
    // off its crests peaks 3 dB above its samples, which only a true-peak meter sees.
    struct Case { const char* what; double frequency, amplitudeDb, phase, loudness, truePeak; };
    const Case cases[] {
        { "1 kHz at -23 dBFS", 1000.0, -23.0, 0.0, -23.0, -23.0 },
        { "1 kHz at -10 dBFS", 1000.0, -10.0, 0.0, -10.0, -10.0 },
        { "12 kHz between its samples", 12000.0, -6.0, std::numbers::pi / 4.0, NAN, -6.0 },
    };
    for (const auto& c : cases)
    {
        const auto audio = sine (c.frequency, c.amplitudeDb, c.phase, 3.0);
        const auto reading = measureLoudness (audio[0], audio[1], referenceRate);
        if (! std::isnan (c.loudness))
        {
            EXPECT_NEAR (reading.loudness, c.loudness, 0.1) << c.what;
        }
        EXPECT_NEAR (reading.truePeak, c.truePeak, 0.3) << c.what;
        EXPECT_NEAR (measureIntegratedLoudness (audio[0], audio[1], referenceRate), reading.loudness, 1e-9) << c.what;
    }

    // Two seconds of a low sine whose samples are the loudest, then a quieter-looking 12 kHz sine whose peaks
    // fall between its samples and are the true peak of the whole.
    auto low = sine (100.0, -6.0, 0.0, 2.0);
    const auto high = sine (12000.0, -4.0, std::numbers::pi / 4.0, 0.5);
    for (std::size_t c = 0; c < low.size(); ++c)
        low[c].insert (low[c].end(), high[c].begin(), high[c].end());
    EXPECT_NEAR (measureLoudness (low[0], low[1], referenceRate).truePeak, -4.0, 0.3);

    const std::vector<float> silence (48000, 0.0f);
    const auto quiet = measureLoudness (silence, silence, referenceRate);
    EXPECT_EQ (quiet.loudness, -INFINITY);
    EXPECT_EQ (quiet.truePeak, -INFINITY);
    for (const float rate : { 0.0f, -48000.0f, NAN })
    {
        const auto reading = measureLoudness (silence, silence, rate);
        EXPECT_TRUE (std::isnan (reading.loudness) && std::isnan (reading.truePeak)) << rate;
    }
}

struct LevelCase
{
    const char* code;
    int category;
    int style;
};

// Every category; the raw stab carries peaks so far above its loudness that the ceiling holds it back.
const LevelCase levelCases[] {
    { "AB23CDE45", stab, deep }, { "KM42PRT57", bass, dub }, { "RT55MNB32", sequence, hypnotic },
    { "GQ26SXU94", atmos, hypnotic }, { "MN45BVC23", bass, raw }, { "XP88XSP78", stab, raw },
};

TEST (Loudness, LevelledSoundsMeasureAtTheirTargetUnderTheCeiling)
{
    const SoundGenerator generator (UserKey::fromString ("golden"));
    int onTarget = 0;
    for (const auto& c : levelCases)
    {
        SCOPED_TRACE (c.code);
        const auto sound = recalledSound (generator, c.code, c.category, c.style, 0);
        const auto audio = renderReferencePhrase (sound.patch);
        const auto measured = measureLoudness (audio[0], audio[1], referenceRate);
        const double target = loudnessTarget (c.category);

        // As it plays, the sound stays under the ceiling and reports what a meter reads on it: a sound
        // with shapers is read again as it plays; one without is read as levelled, as the first version
        // plays, within a few hundredths of how it plays.
        EXPECT_LE (measured.truePeak, truePeakCeiling + 1e-6);
        EXPECT_NEAR (sound.loudness, measured.loudness, 0.05);
        EXPECT_NEAR (sound.truePeak, measured.truePeak, 0.05);

        // The gain is found as the first render version plays the phrase, so it is that reading that
        // meets the target. A step of the gain moves the loudness by 0.1 LU: on target means within
        // half of one. A sound short of its target is held there by its peaks, one step short of the
        // ceiling (or stepped down further where a later version's peaks reach higher).
        auto asLevelled = sound.patch;
        asLevelled.render = 1;
        const auto levelledAudio = renderReferencePhrase (asLevelled);
        const auto levelled = measureLoudness (levelledAudio[0], levelledAudio[1], referenceRate);
        if (std::abs (levelled.loudness - target) <= 0.06)
            ++onTarget;
        else
            EXPECT_TRUE (levelled.loudness < target && (levelled.truePeak > truePeakCeiling - 0.15 || measured.truePeak > truePeakCeiling - 0.15))
                << levelled.loudness << " LUFS, " << levelled.truePeak << " dBTP";
        // The newest version's shapers fold back less than the first's: the reading moves by tenths.
        EXPECT_NEAR (measured.loudness, levelled.loudness, 0.3);
    }
    EXPECT_GE (onTarget, 5);
}

TEST (Loudness, TheGainDependsOnTheSoundNotOnTheGainItCameWith)
{
    // A recalled or varied sound comes with some gain already; levelling must land on the same step.
    const SoundGenerator generator (UserKey::fromString ("golden"));
    for (const auto& c : levelCases)
    {
        auto patch = generator.generate (c.code, c.category, c.style, 0);
        const auto levelled = levelPatch (patch).outGain;
        for (const float gain : { 0.05f, 1.0f, 9.0f })
        {
            patch.outGain = gain;
            EXPECT_EQ (levelPatch (patch).outGain, levelled) << c.code << " from " << gain;
        }
    }
}

TEST (Loudness, GainsOfKnownCodesArePinned)
{
    // Saved projects keep their gain, but a recalled sound is levelled again: these must never move.
    struct Case { const char* code; int category; int style; float outGain; };
    const Case cases[] {
        { "AB23CDE45", stab, deep, 1.44543982f },        // +3.2 dB
        { "KM42PRT57", bass, dub, 2.75422859f },         // +8.8 dB
        { "RT55MNB32", sequence, hypnotic, 1.81970084f }, // +5.2 dB
        { "GQ26SXU94", atmos, hypnotic, 0.33113113f },   // -9.6 dB
        { "XP88XSP78", stab, raw, 1.97242272f },         // +5.9 dB, held by its peaks
    };
    const SoundGenerator generator (UserKey::fromString ("golden"));
    for (const auto& c : cases)
        EXPECT_EQ (levelPatch (generator.generate (c.code, c.category, c.style, 0)).outGain, c.outGain) << c.code;
}

} // namespace
} // namespace kivo
