// Drums are synthesised samples: made for one rate and played at another they sound lower and
// longer. Whatever order the host restores and prepares in, the kit must end up made for the rate the
// audio runs at.

#include "HandOverProbe.h"
#include "HostFixture.h"

#include <cmath>
#include <functional>
#include <vector>

namespace
{

constexpr double lowRate = 44100.0;
constexpr int blockSize = 512;

struct DrumMeasure
{
    double pitchHz = 0.0;           // the strongest frequency of the hit's first quarter second
    double lengthSeconds = 0.0;     // until the hit falls below 1/1000 of its peak for good
};

double magnitudeAt (const float* x, int n, double hz, double rate)
{
    double re = 0.0, im = 0.0;
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    for (int i = 0; i < n; ++i)
    {
        re += x[i] * std::cos (w * i);
        im += x[i] * std::sin (w * i);
    }
    return re * re + im * im;
}

/** Plays one hit of `note` in Drums mode once earlier hits have ended, and measures it. */
DrumMeasure measureHit (HeadlessHost& instance, int note)
{
    const double rate = instance.sampleRate();
    instance.process ((int) (2.0 * rate));
    instance.sendMidi (juce::MidiMessage::noteOn (10, note, (juce::uint8) 127));
    juce::AudioBuffer<float> out;
    instance.process ((int) (2.0 * rate), &out);
    const float* x = out.getReadPointer (0);
    const int n = out.getNumSamples();

    float top = 0.0f;
    for (int i = 0; i < n; ++i)
        top = std::max (top, std::abs (x[i]));
    DrumMeasure m;
    for (int i = n - 1; i >= 0; --i)
        if (std::abs (x[i]) > top * 0.001f)
        {
            m.lengthSeconds = (double) i / rate;
            break;
        }

    // A coarse scan in steps of 2 %, then a fine one in steps of 0.05 % around its peak: drums mix
    // noise into their tone, so crossings would count the noise too.
    const int window = std::min (n, (int) (0.25 * rate));
    const auto strongest = [&] (double from, double to, double ratio)
    {
        double best = from, bestMagnitude = -1.0;
        for (double hz = from; hz <= to; hz *= ratio)
            if (const double magnitude = magnitudeAt (x, window, hz, rate); magnitude > bestMagnitude)
            {
                best = hz;
                bestMagnitude = magnitude;
            }
        return best;
    };
    const double coarse = strongest (30.0, 4000.0, 1.02);
    m.pitchHz = strongest (coarse / 1.02, coarse * 1.02, 1.0005);
    return m;
}

std::unique_ptr<HeadlessHost> unprepared()
{
    juce::String error;
    auto instance = HeadlessHost::load (juce::File (KIVO_VST3_BUNDLE), error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

/** Waits without processing audio, as a host does before it starts playing. */
void waitUnprepared (HeadlessHost&, const std::function<bool()>& condition)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (! condition() && juce::Time::getMillisecondCounter() < deadline)
        HeadlessHost::pump (10);
}

bool close (double a, double b, double tolerance) { return std::abs (a - b) <= tolerance * std::abs (b); }

} // namespace

TEST_F (HostTest, DrumsKeepTheirPitchAndLengthAtTheHostsRate)
{
    ASSERT_TRUE (waitFor (*host, [this] { return patchCode (*host).isNotEmpty(); }));
    const auto saved = host->getPluginChunk();
    const auto code = patchCode (*host);

    // Each way an instance can meet 44.1 kHz; each but the fresh instance ends with the saved sound.
    struct Case
    {
        const char* name;
        bool restores;
        std::function<std::unique_ptr<HeadlessHost>()> make;
    };
    const Case cases[] {
        { "restore, then prepare", true, [&]
          {
              // As a host loading a project: the restored sound is made before audio starts.
              auto instance = unprepared();
              instance->setPluginChunk (saved);
              waitUnprepared (*instance, [&] { return patchCode (*instance) == code; });
              instance->prepare (lowRate, blockSize);
              return instance;
          } },
        { "prepare, then restore", true, [&]
          {
              auto instance = loadInstance (lowRate, blockSize);
              instance->setPluginChunk (saved);
              return instance;
          } },
        { "first sound of a fresh instance", false, []
          {
              auto instance = unprepared();
              waitUnprepared (*instance, [&] { return patchCode (*instance).isNotEmpty(); });
              instance->prepare (lowRate, blockSize);
              return instance;
          } },
        { "prepared again at another rate", true, [&]
          {
              auto instance = loadInstance (48000.0, blockSize);
              instance->setPluginChunk (saved);
              waitFor (*instance, [&] { return patchCode (*instance) == code; });
              instance->prepare (lowRate, blockSize);
              return instance;
          } },
    };
    constexpr int notes[] { 36, 48, 45 };     // kick, high and low tom: drums with a pitch

    for (const auto& c : cases)
    {
        auto low = c.make();
        ASSERT_NE (low, nullptr) << c.name;
        ASSERT_TRUE (waitFor (*low, [&] { return c.restores ? patchCode (*low) == code : patchCode (*low).isNotEmpty(); }))
            << c.name;

        // The same state at 48 kHz, where the kit is made at the rate it plays at from the start.
        auto reference = loadInstance (48000.0, blockSize);
        const auto lowCode = patchCode (*low);
        reference->setPluginChunk (low->getPluginChunk());
        ASSERT_TRUE (waitFor (*reference, [&] { return patchCode (*reference) == lowCode; })) << c.name;
        reference->setChoice ("Mode", 1);
        low->setChoice ("Mode", 1);

        for (const int note : notes)
        {
            const auto expected = measureHit (*reference, note);
            ASSERT_GT (expected.lengthSeconds, 0.0) << c.name << ", note " << note;
            // The kit made for the wrong rate plays on until the rebuilt one arrives.
            DrumMeasure got;
            const bool matched = waitFor (*low, [&]
            {
                got = measureHit (*low, note);
                return close (got.pitchHz, expected.pitchHz, 0.01)
                       && close (got.lengthSeconds, expected.lengthSeconds, 0.01);
            }, 15000);
            EXPECT_TRUE (matched) << c.name << ", note " << note << ": " << got.pitchHz << " Hz against "
                                  << expected.pitchHz << " Hz, length " << got.lengthSeconds
                                  << " s against " << expected.lengthSeconds << " s";
        }
    }
}

/** A host's patch chunk with a plain sustained sound through dry effects. */
void playHeldSound (HeadlessHost& instance)
{
    kivo::Patch held;
    held.code = "RC23RRR22";
    held.wa.tA = 1;
    held.aA = 0.005f;
    held.aS = 1.0f;
    held.cutoff = 3000.0f;
    instance.setPluginChunk (chunkWithPatch (instance.getPluginChunk(), held));
}

TEST_F (HostTest, ARateChangeUnderAHeldChordDoesNotClick)
{
    ASSERT_TRUE (waitFor (*host, [this] { return patchCode (*host).isNotEmpty(); }));
    playHeldSound (*host);
    ASSERT_TRUE (waitFor (*host, [this] { return patchCode (*host) == "RC23RRR22"; }));

    juce::AudioBuffer<float> out;
    for (const int note : { 48, 55, 60 })
        host->sendMidi (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110));
    host->process (blockSize, &out);            // the attack
    host->process (48000, &out);                // a chord beats slowly: a whole second of its steps
    const int change = out.getNumSamples();
    host->prepare (lowRate, blockSize);
    host->process (8 * blockSize, &out);

    const auto largestStep = [&] (int from, int to)
    {
        float m = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = from; i < to; ++i)
                m = std::max (m, std::abs (out.getSample (ch, i) - out.getSample (ch, i - 1)));
        return m;
    };
    // Per-sample steps of the same sound grow as the rate falls: compared at the rate before.
    const float before = largestStep (blockSize, change);
    const float after = largestStep (change, out.getNumSamples()) * (float) (lowRate / 48000.0);
    ASSERT_GT (before, 0.01f);
    EXPECT_LE (after, before);
    EXPECT_LE (peakOrInfinity (out), 0.98f);
}

TEST_F (HostTest, DrumHitsRingOnWhenTheirKitIsRebuiltForANewRate)
{
    ASSERT_TRUE (waitFor (*host, [this] { return patchCode (*host).isNotEmpty(); }));
    host->setChoice ("Mode", 1);

    // How long three hits ring, in seconds, with or without a change to 44.1 kHz shortly after them.
    // A kit handed over by cutting the hits would end them early.
    const auto ringSeconds = [this] (bool changeRate)
    {
        host->process (96000);
        juce::AudioBuffer<float> out;
        for (const int note : { 45, 48, 36 })
            host->sendMidi (juce::MidiMessage::noteOn (10, note, (juce::uint8) 110));
        host->process (4 * blockSize, &out);
        const int change = out.getNumSamples();
        const double rateBefore = host->sampleRate();
        if (changeRate)
            host->prepare (lowRate, blockSize);
        while (out.getNumSamples() < (int) (2.0 * rateBefore))
        {
            host->process (blockSize, &out);
            HeadlessHost::pump (5);     // the rebuilt kit takes over while the hits ring
        }
        const float top = peakOrInfinity (out);
        for (int i = out.getNumSamples() - 1; i >= 0; --i)
            if (std::abs (out.getSample (0, i)) > top * 0.001f || std::abs (out.getSample (1, i)) > top * 0.001f)
                return i < change ? i / rateBefore : change / rateBefore + (i - change) / host->sampleRate();
        return 0.0;
    };
    const double unchanged = ringSeconds (false);
    const double changed = ringSeconds (true);
    ASSERT_GT (unchanged, 0.2);
    // Hits cut off at the change would ring a tenth as long. Until the rebuilt kit arrives the old one
    // plays on at the new rate, 48/44.1 slower, so the hits may ring longer by that share of the wait
    // for the job thread, never shorter and never by more than the whole ratio.
    EXPECT_GE (changed, 0.99 * unchanged);
    EXPECT_LE (changed, 48000.0 / lowRate * unchanged);
}
