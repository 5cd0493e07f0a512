// The engine's small signal pieces (the filter, the clipper, the one-pole smoothing inside the effects
// and the envelope) feed every rendered note, and the sound search measures rendered notes: a change to
// one bit of their arithmetic can change which sound a saved project gets back. These fingerprints were
// taken from the pieces as they are; update them only on purpose.

#include "engine/Chorus.h"
#include "engine/Drive.h"
#include "engine/DubDelay.h"
#include "engine/Envelope.h"
#include "engine/Reverb.h"
#include "engine/SoftClip.h"
#include "engine/StateVariableFilter.h"
#include "engine/Tape.h"

#include "support/Fingerprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace
{

using kivo::test::Fingerprint;

/** A loud stereo test signal: a saw and a noise burst, over 1.5 full scale, then silence for the tails. */
struct TestSignal
{
    std::vector<float> left, right;

    // sounding must not exceed length; the samples from sounding to length stay zero so the
    // effects' tails are fingerprinted too.
    explicit TestSignal (std::size_t length, std::size_t sounding)
        : left (length, 0.0f), right (length, 0.0f)
    {
        // The fixed seed makes the signal identical on every run, which the fingerprints depend
        // on.
        std::uint32_t noise = 12345u;
        for (std::size_t i = 0; i < sounding; ++i)
        {
            // A linear congruential step that wraps modulo 2^32.
            noise = noise * 1664525u + 1013904223u;
            // The top 24 bits (0 … 16777215) divided by 2^23 give 0 … 2, so white lies in [-1, 1).
            const float white = (float) (noise >> 8) / 8388608.0f - 1.0f;
            // A saw with a period of 109 samples, from -1 up to about 0.98.
            const float saw = (float) (i % 109) / 54.5f - 1.0f;
            // Left peaks near 2 (1.5 × saw plus 0.5 × noise during the first quarter), well past
            // full scale, so the effects' clipping paths run.
            left[i] = 1.5f * saw + (i < sounding / 4 ? 0.5f * white : 0.0f);
            right[i] = 0.8f * white - 0.4f * saw;
        }
    }
};

/** Feeds a signal through `process` in blocks of changing sizes (1 … 256), as hosts do. */
std::uint64_t runInBlocks (TestSignal signal, const std::function<void (float*, float*, int, std::size_t)>& process)
{
    std::size_t start = 0;
    for (int block = 0; start < signal.left.size(); ++block)
    {
        // Block sizes follow 1 + 37·block mod 256: 1, 38, 75, 112, …, and the eighth block is 4;
        // the last block is cut to what remains.
        const auto n = std::min<std::size_t> (1 + (std::size_t) (block * 37) % 256, signal.left.size() - start);
        // start is passed so a case can change its settings partway through the signal.
        process (signal.left.data() + start, signal.right.data() + start, (int) n, start);
        start += n;
    }
    // The hash covers both channels interleaved sample by sample, so a swap of channels changes it
    // too.
    Fingerprint f;
    for (std::size_t i = 0; i < signal.left.size(); ++i)
    {
        f.add (signal.left[i]);
        f.add (signal.right[i]);
    }
    return f.hash;
}

TEST (DspGolden, SoftClipOverARamp)
{
    constexpr float huge = std::numeric_limits<float>::max();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    Fingerprint f;
    // Steps of 1/256 from about -4.3 to 4.3 cross the ±3 knee on both sides.
    for (int i = -1100; i <= 1100; ++i)
        f.add (kivo::softClip ((float) i / 256.0f));
    // A denormal, negative zero, huge finite values and both infinities pin down the edge
    // behaviour.
    for (const float x : { 1e-40f, -0.0f, 1e19f, -1e19f, 1e30f, huge, -huge, infinity, -infinity })
        f.add (kivo::softClip (x));
    EXPECT_EQ (f.hash, 0xc0eccdf349f01989ull) << std::hex << f.hash;
}

/** The filter's test cases: normal settings, strong resonance, and cutoffs held at 20 Hz and 0.45 × the rate. */
struct FilterCase
{
    float cutoff, damping, sampleRate;
};
constexpr FilterCase filterCases[] { { 1000.0f, 0.138f, 48000.0f }, { 8000.0f, 1.608f, 48000.0f }, { 250.0f, 1.216f, 44100.0f },
                                     { 5.0f, 2.0f, 44100.0f },      { 30000.0f, 1.0f, 44100.0f },  { 12000.0f, 0.04f, 96000.0f } };

// An impulse at sample 0, then 0.9 on every seventh sample and -0.2 elsewhere, which excites both
// the transient and a steady periodic response.
float filterInput (int i) { return i == 0 ? 1.0f : (i % 7 == 0 ? 0.9f : -0.2f); }

constexpr kivo::FilterMode filterModes[] { kivo::FilterMode::lowPass, kivo::FilterMode::bandPass, kivo::FilterMode::highPass };

TEST (DspGolden, FilterResponsesInEachMode)
{
    // One hash per mode, in the order of filterModes; each covers all six cases in turn.
    constexpr std::uint64_t expected[] { 0x0b13bdd41e0eaa1aull, 0x24e5879ec1589c43ull, 0x8688907f13015b16ull };
    for (std::size_t m = 0; m < std::size (filterModes); ++m)
    {
        Fingerprint f;
        for (const auto& c : filterCases)
        {
            // A fresh filter per case, so no state carries over from one case to the next.
            kivo::StateVariableFilter filter (filterModes[m], c.cutoff, c.damping, c.sampleRate);
            for (int i = 0; i < 600; ++i)
                f.add (filter.process (filterInput (i)));
        }
        EXPECT_EQ (f.hash, expected[m]) << "mode " << m << ": 0x" << std::hex << f.hash;
    }
}

TEST (DspGolden, FourFiltersSteppedTogetherEachMatchTheirOwnFilter)
{
    // The voices run four filters with different coefficients in the lanes of one vector.
    using Lanes = kivo::SvfBank::Lanes;
    // The bank's lanes take the coefficients of the first four filter cases, and each is compared
    // with its own single filter.
    kivo::SvfBank::Coefficients lanes;
    // Twelve single filters, indexed lane × 3 + mode; each is stepped exactly once per sample.
    std::vector<kivo::StateVariableFilter> alone;
    for (int j = 0; j < 4; ++j)
    {
        const auto& c = filterCases[j];
        kivo::SvfCoefficients k;
        k.set (c.cutoff, c.damping, c.sampleRate);
        lanes.k[j] = k.k;
        lanes.a1[j] = k.a1;
        lanes.a2[j] = k.a2;
        lanes.a3[j] = k.a3;
        for (const auto mode : filterModes)
            alone.emplace_back (mode, c.cutoff, c.damping, c.sampleRate);
    }
    kivo::SvfBank bank;
    for (int i = 0; i < 600; ++i)
    {
        // Each lane gets different input (shifted, negated, halved), so a mix-up between lanes
        // shows.
        const Lanes x { filterInput (i), filterInput (i + 3), -filterInput (i), 0.5f * filterInput (i + 1) };
        // The comparison below is exact, not approximate: the lanes must match the single filter
        // bit for bit.
        const auto out = bank.step (x, lanes);
        for (int j = 0; j < 4; ++j)
            for (std::size_t m = 0; m < std::size (filterModes); ++m)
                ASSERT_EQ (kivo::filterOutput (filterModes[m], x, out, lanes.k)[j], alone[(std::size_t) j * 3 + m].process (x[j]))
                    << "lane " << j << ", mode " << m << ", sample " << i;
    }
}

TEST (DspGolden, EffectsKeepTheirFingerprints)
{
    constexpr float rate = 48000.0f;
    // 30000 samples of which 9000 sound, leaving 21000 samples of tail for the reverb and delay.
    const TestSignal signal (30000, 9000);

    struct Case
    {
        const char* name;
        std::function<std::uint64_t()> run;
        std::uint64_t expected;
    };
    // Each case builds and prepares its own effect, and runInBlocks copies the signal, so the
    // cases never affect one another.
    const Case cases[] {
        { "tape, light", [&] {
              kivo::Tape tape;
              tape.prepare (rate);
              return runInBlocks (signal, [&] (float* l, float* r, int n, std::size_t) { tape.process (l, r, n, 0.2f); });
          }, 0x3af5c23a3f1d1450ull },
        { "tape, full at 44.1 kHz", [&] {
              kivo::Tape tape;
              tape.prepare (44100.0f);
              return runInBlocks (signal, [&] (float* l, float* r, int n, std::size_t) { tape.process (l, r, n, 1.0f); });
          }, 0xf2298e7c136414f0ull },
        { "delay, tone moving", [&] {
              kivo::DubDelay delay;
              delay.prepare (rate);
              return runInBlocks (signal, [&] (float* l, float* r, int n, std::size_t at) {
                  // The fourth argument switches from 0.3 to 0.8 at the first block starting at or
                  // after sample 15000, so the change lands partway through the run.
                  delay.process (l, r, n, 0.11f, 0.7f, at < 15000 ? 0.3f : 0.8f, 0.5f, 1.0f);
              });
          }, 0x09bb19e76a7da428ull },
        { "reverb, large and damped", [&] {
              kivo::Reverb reverb;
              reverb.prepare (rate);
              return runInBlocks (signal, [&] (float* l, float* r, int n, std::size_t) { reverb.process (l, r, n, 0.9f, 0.7f, 0.4f); });
          }, 0x3ddc928816e2d446ull },
        { "reverb, small and bright at 44.1 kHz", [&] {
              kivo::Reverb reverb;
              reverb.prepare (44100.0f);
              return runInBlocks (signal, [&] (float* l, float* r, int n, std::size_t) { reverb.process (l, r, n, 0.3f, 0.0f, 1.0f); });
          }, 0x95b3d75928545fd0ull },
        { "chorus", [&] {
              kivo::Chorus chorus;
              chorus.prepare (rate);
              return runInBlocks (signal, [&] (float* l, float* r, int n, std::size_t) { chorus.process (l, r, n, 0.7f, 1.0f, 0.5f); });
          }, 0x7aca9bedfa0d04a4ull },
        { "drive, each shaper", [&] {
              kivo::Drive drive;
              return runInBlocks (signal, [&] (float* l, float* r, int n, std::size_t at) {
                  // The block start picks shaper 0, 1 or 2 for samples 0 … 9999, 10000 … 19999 and
                  // 20000 … 29999, so all three are fingerprinted in one run.
                  drive.set ((int) (at / 10000), 0.6f, 0.8f);
                  drive.process (l, r, n);
              });
          }, 0xa57f69bc50c53874ull },
    };
    for (const auto& c : cases)
    {
        const auto hash = c.run();
        // The hash is printed in hex on failure, so an intended change can be copied into
        // expected.
        EXPECT_EQ (hash, c.expected) << c.name << ": 0x" << std::hex << hash;
    }
}

TEST (DspGolden, EnvelopeLevels)
{
    struct Case
    {
        float attack, decay, sustain, release, sampleRate;
        int releaseAt;
        std::uint64_t expected;
    };
    // Each case is fingerprinted over 40000 samples with noteOff at releaseAt, then over 2000 more
    // after a restart.
    constexpr Case cases[] {
        { 0.01f, 0.1f, 0.5f, 0.1f, 48000.0f, 20000, 0x90ea4f82db0bcaa3ull },  // through every stage
        { 0.0f, 0.05f, 0.0f, 0.3f, 44100.0f, 30000, 0x5054a83d6c878454ull },  // shortest attack; decay ends the note
        { 0.3f, 0.2f, 0.8f, 0.05f, 48000.0f, 4000, 0x5dbf563ffe8b95a9ull },   // released during the attack
    };
    for (const auto& c : cases)
    {
        kivo::Envelope e;
        // The sample rate is set before start, since start is given times in seconds.
        e.sampleRate = c.sampleRate;
        e.start (c.attack, c.decay, c.sustain, c.release);
        Fingerprint f;
        for (int i = 0; i < 40000; ++i)
        {
            // noteOff comes before that sample's step, so the release starts on the releaseAt
            // sample itself.
            if (i == c.releaseAt)
                e.noteOff();
            f.add (e.step());
        }
        // Restarting from the current level, as a retriggered voice does.
        e.start (c.attack, c.decay, c.sustain, c.release);
        for (int i = 0; i < 2000; ++i)
            f.add (e.step());
        EXPECT_EQ (f.hash, c.expected) << c.attack << ": 0x" << std::hex << f.hash;
    }
}

} // namespace
