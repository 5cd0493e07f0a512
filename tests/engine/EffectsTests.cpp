#include "engine/Drive.h"
#include "engine/DubDelay.h"
#include "engine/Reverb.h"
#include "engine/SoftClip.h"
#include "engine/Tape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
constexpr float rate = 48000.0f;

/** Runs a delay over a whole signal in blocks; returns the left channel, right in `right`. */
std::vector<float> runDelay (kivo::DubDelay& delay, std::vector<float> left, std::vector<float>& right, float seconds, float feedback)
{
    for (std::size_t start = 0; start < left.size(); start += kivo::DubDelay::maxBlock)
    {
        const int n = (int) std::min<std::size_t> (kivo::DubDelay::maxBlock, left.size() - start);
        delay.process (left.data() + start, right.data() + start, n, seconds, feedback, 1.0f, 1.0f, 0.0f);
    }
    return left;
}

double energy (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double e = 0.0;
    for (auto i = from; i < std::min (to, x.size()); ++i)
        e += (double) x[i] * x[i];
    return e;
}
} // namespace

TEST (SoftClip, ReachesOneAtThreeAndStaysFiniteForAnyFiniteInput)
{
    // Quiet signals pass as they are; louder ones bend over smoothly, never backwards, the same both ways.
    EXPECT_NEAR (kivo::softClip (0.01f), 0.01f, 1e-6f);
    EXPECT_NEAR (kivo::softClip (0.1f), 0.1f, 1e-3f);
    float previous = kivo::softClip (-3.0f);
    for (float x = -2.99f; x <= 3.0f; x += 0.01f)
    {
        const float y = kivo::softClip (x);
        ASSERT_GE (y, previous - 1e-6f) << x; // flat near ±3, where a rounding step may dip
        ASSERT_EQ (kivo::softClip (-x), -y) << x;
        ASSERT_LE (std::abs (y), std::abs (x)) << x;
        previous = y;
    }
    EXPECT_EQ (kivo::softClip (3.0f), 1.0f);
    EXPECT_EQ (kivo::softClip (-3.0f), -1.0f);
    EXPECT_EQ (kivo::softClip (1e30f), 1.0f);
    EXPECT_EQ (kivo::softClip (-3.4e38f), -1.0f);
    EXPECT_TRUE (std::isnan (kivo::softClip (NAN)));
}

TEST (Drive, ShapesKeepFullScaleWhereTheyPromise)
{
    for (const float amount : { 0.0f, 0.3f, 1.0f })
    {
        kivo::Drive soft;
        soft.set (0, amount, 1.0f);
        float l = 1.0f, r = -1.0f;
        soft.process (&l, &r, 1);
        EXPECT_FLOAT_EQ (l, 1.0f) << "amount " << amount;
        EXPECT_FLOAT_EQ (r, -1.0f) << "amount " << amount;

        kivo::Drive asymmetric;
        asymmetric.set (1, amount, 1.0f);
        float silence = 0.0f, other = 0.0f;
        asymmetric.process (&silence, &other, 1);
        EXPECT_NEAR (silence, 0.0f, 1e-7f);
    }

    kivo::Drive fold;
    fold.set (2, 0.5f, 1.0f);   // gain 5
    float unit = 1.0f / 5.0f, beyond = 7.0f / 5.0f;
    fold.process (&unit, &beyond, 1);
    EXPECT_NEAR (unit, 0.9f, 1e-6f);
    EXPECT_NEAR (beyond, 0.0f, 1e-6f);  // clamped at 6: 0.9 sin (3π)
}

TEST (DubDelay, EchoesAlternateLeftRightLeft)
{
    constexpr float seconds = 0.25f;    // 12000 samples
    const std::size_t d = 12000;
    for (const float feedback : { 0.0f, 0.8f })
    {
        kivo::DubDelay delay;
        delay.prepare (rate);
        std::vector<float> left (4 * d + 2000, 0.0f), right (left.size(), 0.0f);
        left[0] = 1.0f;
        right[0] = 1.0f;
        const auto outL = runDelay (delay, left, right, seconds, feedback);
        const auto& outR = right;

        // The dry impulse, then the first echo on the left only, exactly one delay later.
        EXPECT_NEAR (outL[d], kivo::softClip (1.0f), 1e-6f);
        EXPECT_EQ (energy (outL, 1, d), 0.0);
        EXPECT_EQ (energy (outR, 1, 2 * d - 10), 0.0);

        const double rightEcho = energy (outR, 2 * d - 10, 2 * d + 500);
        const double leftThird = energy (outL, 3 * d - 10, 3 * d + 500);
        if (feedback == 0.0f)
        {
            EXPECT_EQ (rightEcho, 0.0);
            EXPECT_EQ (leftThird, 0.0);
        }
        else
        {
            EXPECT_GT (rightEcho, 1e-4);
            EXPECT_EQ (energy (outL, d + 600, 3 * d - 10), 0.0);
            EXPECT_GT (leftThird, 1e-6);
        }
    }
}

TEST (DubDelay, LongTimesStopAtTheLineLength)
{
    kivo::DubDelay delay;
    delay.prepare (rate);
    const std::size_t longest = (std::size_t) (2.5f * rate) + 8 - 4;
    std::vector<float> left (longest + 100, 0.0f), right (left.size(), 0.0f);
    left[0] = 1.0f;
    const auto out = runDelay (delay, left, right, 6.0f, 0.0f);    // a quarter note at 10 BPM
    EXPECT_NEAR (out[longest], kivo::softClip (0.5f), 1e-6f);
    EXPECT_EQ (energy (out, 1, longest), 0.0);

    // A host tempo of 0 or NaN still reads a valid position.
    for (const float seconds : { INFINITY, NAN })
    {
        std::vector<float> l (512, 0.1f), r (512, 0.1f);
        delay.process (l.data(), r.data(), 256, seconds, 0.5f, 0.5f, 1.0f, 1.0f);
        EXPECT_TRUE (std::isfinite (l[100]));
    }
}

// Echoes longer than the block run as separate passes, shorter ones sample by sample; the block lengths a
// host chooses decide which, so both must give the same bits. Noise in, echoes of about 144 samples with
// wow and feedback, so that blocks of 256 go sample by sample, blocks of 64 and 100 in passes, and odd
// blocks mix the two when the wow moves the echo across a block's length.
TEST (DubDelay, BlockLengthsNeverChangeABit)
{
    constexpr std::size_t length = 20000;
    std::vector<float> noiseL (length), noiseR (length);
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < length; ++i)
    {
        x = x * 1664525u + 1013904223u;
        noiseL[i] = (float) (x >> 8) / 16777216.0f - 0.5f;
        noiseR[i] = i % 3 == 0 ? noiseL[i] : -noiseL[i];
    }
    const auto run = [&] (int block)
    {
        kivo::DubDelay delay;
        delay.prepare (rate);
        std::vector<float> l = noiseL, r = noiseR;
        for (std::size_t start = 0; start < length; start += (std::size_t) block)
        {
            const int n = (int) std::min<std::size_t> ((std::size_t) block, length - start);
            delay.process (l.data() + start, r.data() + start, n, 0.003f, 0.85f, 0.4f, 0.7f, 1.0f);
        }
        l.insert (l.end(), r.begin(), r.end());
        return l;
    };
    const auto reference = run (256);
    for (const int block : { 1, 64, 100, 143, 145, 147, 255 })
    {
        SCOPED_TRACE (block);
        const auto out = run (block);
        ASSERT_EQ (out.size(), reference.size());
        EXPECT_TRUE (std::equal (out.begin(), out.end(), reference.begin(),
                                 [] (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }));
    }
}

TEST (Reverb, LineLengthsScaleWithTheSampleRate)
{
    kivo::Reverb reverb;
    reverb.prepare (48000.0f);
    const int combsLeft[] { 1214, 1293, 1389, 1475, 1547, 1622, 1694, 1760 };
    const int allPassesLeft[] { 605, 480, 371, 244 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (reverb.combLength (0, i), combsLeft[i]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (reverb.allPassLength (0, i), allPassesLeft[i]);
}

TEST (Reverb, FirstEchoesArriveAtTheSameTimeAtEveryRateTheRightOneLater)
{
    // The shortest comb speaks first: 25.3 ms after the dry sound on the left, about half a
    // millisecond later on the right, whatever the rate.
    constexpr double leftSeconds = 1116.0 / 44100.0, rightSeconds = 1139.0 / 44100.0;
    for (const float sampleRate : { 44100.0f, 48000.0f, 96000.0f })
    {
        kivo::Reverb reverb;
        reverb.prepare (sampleRate);
        std::vector<float> left (4000, 0.0f), right (4000, 0.0f);
        left[0] = right[0] = 1.0f;
        for (std::size_t s = 0; s < left.size(); s += kivo::Reverb::maxBlock)
            reverb.process (left.data() + s, right.data() + s, (int) std::min<std::size_t> (kivo::Reverb::maxBlock, left.size() - s),
                            0.5f, 0.5f, 1.0f);
        const auto firstEcho = [] (const std::vector<float>& x)
        {
            const auto echo = std::find_if (x.begin() + 1, x.end(), [] (float v) { return v != 0.0f; });
            return (double) (echo - x.begin());
        };
        EXPECT_NEAR (firstEcho (left) / sampleRate, leftSeconds, 1.0 / sampleRate) << sampleRate;
        EXPECT_NEAR (firstEcho (right) / sampleRate, rightSeconds, 1.0 / sampleRate) << sampleRate;
    }
}

TEST (Reverb, FullMixKeepsHalfTheDryAndAddsTheTail)
{
    kivo::Reverb reverb;
    reverb.prepare (rate);
    std::vector<float> left (8000, 0.0f), right (8000, 0.0f);
    left[0] = right[0] = 1.0f;
    for (std::size_t s = 0; s < left.size(); s += kivo::Reverb::maxBlock)
        reverb.process (left.data() + s, right.data() + s, (int) std::min<std::size_t> (kivo::Reverb::maxBlock, left.size() - s),
                        0.5f, 0.5f, 1.0f);
    EXPECT_EQ (left[0], 0.5f);
    EXPECT_GT (energy (left, 1300, 8000), 1e-6);
    EXPECT_NE (left, right);
}

TEST (Tape, SilenceStaysSilentAtFullDrive)
{
    kivo::Tape tape;
    tape.prepare (rate);
    std::vector<float> left (256, 0.0f), right (256, 0.0f);
    tape.process (left.data(), right.data(), 256, 1.0f);
    EXPECT_EQ (energy (left, 0, 256) + energy (right, 0, 256), 0.0);
}
