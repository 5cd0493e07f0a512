/*
 * Builds one single-cycle waveform of 2048 samples from a shape type, four parameters and a seed.
 * The additive shape sets harmonic amplitudes and random phases in a half-spectrum and turns it
 * into samples with one inverse real transform. Every other shape is computed sample by sample,
 * reading a cached sine table wherever the angle is a whole multiple of the sample step. The short
 * overload builds its own transform plan and work buffer on each call; the long one reuses the
 * caller's.
 */
#include "WaveCycle.h"

#include "Fft.h"
#include "seed/Rng.h"

#include <array>
#include <cmath>
#include <numbers>

namespace kivo
{
namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr int additiveHarmonics = 64;

/** sin (2π n / cycleLength) for every sample index: the shapes read it many times per cycle. */
const std::array<double, cycleLength>& unitSine()
{
    static const auto table = []
    {
        std::array<double, cycleLength> t {};
        for (int n = 0; n < cycleLength; ++n)
            t[(std::size_t) n] = std::sin (twoPi * n / cycleLength);
        return t;
    }();
    return table;
}

// Masking wraps any index, because cycleLength is a power of two: sineAt (2 * 1500) reads entry
// 3000 & 2047 = 952.
double sineAt (int n) { return unitSine()[(std::size_t) (n & (cycleLength - 1))]; }

void additiveCycle (const double* p, std::uint64_t seed, double* out, const FftPlan& halfPlan, std::vector<double>& work)
{
    // The exponent runs from -0.6 to -2.2 as p[0] rises, so higher harmonics fall faster. The peak
    // is centred between harmonics 2 and 26 with width 0.8 to 5.8, and even harmonics keep between
    // 100 % and 10 % of their amplitude.
    const double exponent = -1.6 * p[0] - 0.6;
    const double centre = 24.0 * p[2] + 2.0;
    const double width = 5.0 * p[3] + 0.8;
    const double evenGain = 1.0 - 0.9 * p[1];

    // Spectrum bins 0 … cycleLength / 2, real parts then imaginary parts.
    constexpr int bins = cycleLength / 2 + 1;
    // The buffer holds re, im and a cycleLength scratch area; bin 0 and every bin above 64 stay
    // zero from the assign.
    work.assign ((std::size_t) (2 * bins + cycleLength), 0.0);
    double* re = work.data();
    double* im = re + bins;
    double* scratch = im + bins;

    // The same seed always gives the same phases, so the cycle is reproducible.
    Rng phases (seed);
    for (int i = 1; i <= additiveHarmonics; ++i)
    {
        const double u = (i - centre) / width;
        const double a = std::pow ((double) i, exponent) * ((i % 2) != 0 ? 1.0 : evenGain) * (1.0 + 2.5 * std::exp (-u * u));
        const double phi = twoPi * phases.uniform();
        // a sin (θ + φ) is bin i = (N a / 2) (sin φ - i cos φ) of an inverse transform that divides by N.
        const double half = 0.5 * cycleLength * a;
        re[i] = half * std::sin (phi);
        im[i] = -half * std::cos (phi);
    }
    halfPlan.inverseReal (re, im, out, scratch);
}
} // namespace

void generateCycle (int type, const float* params, std::uint64_t seed, std::vector<double>& out,
                    const FftPlan& halfPlan, std::vector<double>& work)
{
    out.resize (cycleLength);
    const double p[4] { params[0], params[1], params[2], params[3] };

    if (type == additive)
    {
        additiveCycle (p, seed, out.data(), halfPlan, work);
        return;
    }

    for (int n = 0; n < cycleLength; ++n)
    {
        const double x = (double) n / cycleLength;
        double v = 0.0;
        switch (type)
        {
            case fmSine:
            {
                // Integer ratios 1 to 6 (p[0] = 1 gives floor (5.99) + 1 = 6) make the modulator
                // close on itself at the cycle's end.
                const double ratio = std::floor (5.99 * p[0]) + 1.0;
                v = std::sin (twoPi * x + 5.0 * p[1] * std::sin (twoPi * ratio * x + 1.5 * p[2] * sineAt (n)));
                break;
            }
            case shapedSine:
            {
                const double m = (1.0 + 6.0 * p[0]) * 1.5707963;
                v = std::sin (m * (sineAt (n) + 0.6 * p[1] * sineAt (2 * n) + 0.8 * (p[2] - 0.5)));
                break;
            }
            case phaseDistorted:
            {
                // The first b of the cycle covers half a turn and the rest covers the other half:
                // with b = 0.25, x = 0.25 gives q = 0.5.
                const double b = 0.9 * p[0] + 0.04;
                const double q = x < b ? x * 0.5 / b : 0.5 + (x - b) * 0.5 / (1.0 - b);
                const double ratio = std::floor (2.99 * p[1]) + 1.0;
                v = std::sin (twoPi * ratio * q) * ((1.0 - p[2]) + p[2] * (1.0 - x));
                break;
            }
            case decayingBurst:
                // The envelope (1 - x)^k falls to zero at the cycle's end, so the burst meets its
                // start only through the added sine.
                v = std::pow (1.0 - x, 3.0 * p[1] + 0.4) * std::sin ((7.0 * p[0] + 1.0) * twoPi * x) + 0.8 * p[2] * sineAt (n);
                break;
            default:
            {
                const double w = 0.8 * p[0] + 0.1;
                // The pulse width runs from 0.1 to 0.9; p[1] = 1 gives a pure ±1 pulse, and p[1] =
                // 0 gives a pure saw from -1 to 1.
                v = (x < w ? p[1] : -p[1]) + (2.0 * x - 1.0) * (1.0 - p[1]);
                break;
            }
        }
        out[(std::size_t) n] = v;
    }
}

void generateCycle (int type, const float* params, std::uint64_t seed, std::vector<double>& out)
{
    const FftPlan halfPlan (cycleLength / 2);
    std::vector<double> work;
    generateCycle (type, params, seed, out, halfPlan, work);
}

} // namespace kivo
