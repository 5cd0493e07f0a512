/*
 * Fills a wavetable of eight morph frames, each stored at several band-limited levels, from a
 * WaveSpec. For each frame it interpolates the two generators' parameters, mixes their cycles, and
 * shapes the spectrum with gains computed once. It then resynthesises each level from the prefix
 * of harmonics that the level keeps. Level 0 sets one normalising scale that every other level of
 * the frame shares. preview reads one frame position back at level 0.
 */
#include "Wavetable.h"

#include "Fft.h"

#include <cmath>
#include <cstdint>

namespace kivo
{
namespace
{
constexpr int halfCycle = cycleLength / 2;
constexpr std::uint64_t generatorBSeedFlip = 0x55;

/** The spectral shaping gain of each harmonic 1 … 1023: tilt, resonant peak, even/odd balance. It
    depends on the `WaveSpec` only, so one table serves all eight frames. */
std::vector<double> harmonicGains (const WaveSpec& wave)
{
    std::vector<double> gains ((std::size_t) halfCycle, 0.0);
    // The width is floored at 0.5 so the peak's Gaussian cannot become a division by zero.
    const float width = std::max (wave.fw, 0.5f);
    // oe = -1 removes the even harmonics entirely; any lower value is clamped to the same zero
    // gain.
    const double even = std::max (1.0 + (double) wave.oe, 0.0);
    for (int k = 1; k < halfCycle; ++k)
    {
        const float u = ((float) k - wave.fh) / width;
        // The tilt is in dB per octave: with tilt -6, harmonic 4 sits 12 dB down, at about 0.25 of
        // its amplitude.
        const double tilt = std::pow (10.0, (double) wave.tilt * std::log2 ((double) k) / 20.0);
        const double peak = 1.0 + (double) wave.fg * std::exp (-(double) (u * u));
        gains[(std::size_t) k] = tilt * peak * ((k % 2) == 0 ? even : 1.0);
    }
    return gains;
}
} // namespace

void Wavetable::build (const WaveSpec& wave)
{
    const FftPlan fullPlan (cycleLength);
    const FftPlan halfPlan (halfCycle);
    const auto gains = harmonicGains (wave);

    std::vector<double> cycleA, cycleB, work, re ((std::size_t) cycleLength), im ((std::size_t) cycleLength),
                        levelOut ((std::size_t) cycleLength), scratch ((std::size_t) cycleLength);
    std::vector<double> spectrumRe ((std::size_t) halfCycle + 1), spectrumIm ((std::size_t) halfCycle + 1);

    // ph times 2^32, truncated, becomes the 64-bit seed.
    const auto seed = (std::uint64_t) ((double) wave.ph * 4294967296.0);
    const bool useA = wave.mix != 1.0f;     // a zero weight adds exactly nothing
    const bool useB = wave.mix != 0.0f;

    std::array<float, 4> lastA {}, lastB {};
    for (int f = 0; f < numFrames; ++f)
    {
        // f / 7 places frame 0 at the a0/b0 parameters and frame 7 at a1/b1.
        const float t = (float) f / 7.0f;
        std::array<float, 4> pA {}, pB {};
        for (std::size_t j = 0; j < 4; ++j)
        {
            pA[j] = wave.a0[j] + (wave.a1[j] - wave.a0[j]) * t;
            pB[j] = wave.b0[j] + (wave.b1[j] - wave.b0[j]) * t;
        }

        // Frames whose shape parameters did not move are the same frame: copy instead of rebuilding.
        if (f > 0 && pA == lastA && pB == lastB)
        {
            // The previous frame is already complete at every level, so copying its whole stride
            // reproduces all of its levels.
            std::copy_n (samples.begin() + (f - 1) * frameStride, frameStride, samples.begin() + f * frameStride);
            continue;
        }
        lastA = pA;
        lastB = pB;

        if (useA)
            generateCycle (wave.tA, pA.data(), seed, cycleA, halfPlan, work);
        if (useB)
            generateCycle (wave.tB, pB.data(), seed ^ generatorBSeedFlip, cycleB, halfPlan, work);

        const double mix = wave.mix;
        for (std::size_t n = 0; n < (std::size_t) cycleLength; ++n)
        {
            re[n] = (useA ? (1.0 - mix) * cycleA[n] : 0.0) + (useB ? mix * cycleB[n] : 0.0);
            im[n] = 0.0;
        }
        // The input is real, so bins 1 to 1023 hold each harmonic once, and the bins above mirror
        // them.
        fullPlan.transform (re.data(), im.data(), false);

        // DC and the Nyquist bin are dropped, so no level carries an offset.
        spectrumRe[0] = spectrumIm[0] = 0.0;
        for (std::size_t k = 1; k < (std::size_t) halfCycle; ++k)
        {
            spectrumRe[k] = re[k] * gains[k];
            spectrumIm[k] = im[k] * gains[k];
        }
        spectrumRe[halfCycle] = spectrumIm[halfCycle] = 0.0;

        double scale = 1.0;
        float* frame = samples.data() + f * frameStride;
        for (int lvl = 0; lvl < numLevels; ++lvl)
        {
            float* out = frame + lvl * levelStride;
            const int limit = harmonicLimit (lvl);
            if (limit <= 1)
            {
                std::fill_n (out, levelStride, 0.0f);
                continue;
            }

            // Level L is the prefix of the shaped spectrum below its harmonic limit.
            for (int k = limit; k <= halfCycle; ++k)
                spectrumRe[(std::size_t) k] = spectrumIm[(std::size_t) k] = 0.0;
            halfPlan.inverseReal (spectrumRe.data(), spectrumIm.data(), levelOut.data(), scratch.data());

            if (lvl == 0)
            {
                double peak = 1e-9;
                for (const double v : levelOut)
                    peak = std::max (peak, std::abs (v));
                // One scale per frame, taken from level 0, keeps every level equally loud. The
                // 1e-9 floor avoids dividing by zero on a silent cycle.
                scale = framePeak / peak;
            }
            for (int n = 0; n < cycleLength; ++n)
                out[n] = (float) (levelOut[(std::size_t) n] * scale);
            // The guard sample lets readWave read i + 1 at i = 2047 without wrapping.
            out[cycleLength] = out[0];
        }
    }
}

std::vector<float> Wavetable::preview (float pos, int n) const
{
    std::vector<float> cycle;
    if (n <= 0)
        return cycle;
    cycle.resize ((std::size_t) n);
    const auto reader = makeReader (*this, pos, 0);
    for (int i = 0; i < n; ++i)
        cycle[(std::size_t) i] = readWave (reader, (double) i / n * cycleLength);
    return cycle;
}

} // namespace kivo
