/*
 * Radix-2 Fourier transforms. A free function transforms a complex vector in place. FftPlan
 * precomputes the bit-reversal order and twiddle tables for one size, then offers a transform on
 * split real and imaginary arrays and an inverse real transform. inverseReal turns n + 1 spectrum
 * bins into 2n real samples with a single n-point inverse transform. FftPlan's tables assume a
 * power-of-two size.
 */
#include "Fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace kivo
{

void fft (std::vector<std::complex<double>>& data, bool inverse)
{
    const auto n = data.size();
    // The bit-reversal below indexes past the end for any other length.
    if (n <= 1 || (n & (n - 1)) != 0)
        return;

    // j is kept equal to i bit-reversed by adding one from the top bit down. For n = 8: i = 1
    // gives j = 4, i = 3 gives j = 6. Swapping only when i < j exchanges each pair once.
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (data[i], data[j]);
    }

    // Butterfly stages of doubling length. The forward transform turns by e^(−2πi/len) per step.
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = (inverse ? 2.0 : -2.0) * std::numbers::pi / (double) len;
        const std::complex<double> step (std::cos (angle), std::sin (angle));
        for (std::size_t start = 0; start < n; start += len)
        {
            std::complex<double> w (1.0, 0.0);
            for (std::size_t m = 0; m < len / 2; ++m)
            {
                const auto u = data[start + m];
                const auto v = data[start + m + len / 2] * w;
                data[start + m] = u + v;
                data[start + m + len / 2] = u - v;
                w *= step;
            }
        }
    }

    // Only the inverse divides by n, so a forward then an inverse transform returns the input.
    if (inverse)
        for (auto& x : data)
            x /= (double) n;
}

FftPlan::FftPlan (int size)
    : n (size), bitReversed ((std::size_t) size), cosTable ((std::size_t) size / 2), sinTable ((std::size_t) size / 2),
      halfCos ((std::size_t) size), halfSin ((std::size_t) size)
{
    // bits = log2 n. For n = 8 this is 3, so index 1 (001) maps to 4 (100).
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    for (int i = 0; i < n; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        bitReversed[(std::size_t) i] = r;
    }
    for (int k = 0; k < n / 2; ++k)
    {
        // One table for size n: a stage of length len uses every (n / len)-th entry.
        const double angle = -2.0 * std::numbers::pi * k / n;
        cosTable[(std::size_t) k] = std::cos (angle);
        sinTable[(std::size_t) k] = std::sin (angle);
    }
    for (int k = 0; k < n; ++k)
    {
        // Angles over 2n, used by inverseReal to rotate the odd-sample spectrum.
        const double angle = -2.0 * std::numbers::pi * k / (2.0 * n);
        halfCos[(std::size_t) k] = std::cos (angle);
        halfSin[(std::size_t) k] = std::sin (angle);
    }
}

void FftPlan::transform (double* re, double* im, bool inverse) const
{
    for (int i = 0; i < n; ++i)
    {
        const int j = bitReversed[(std::size_t) i];
        if (i < j)
        {
            std::swap (re[i], re[j]);
            std::swap (im[i], im[j]);
        }
    }

    // For the inverse, flipping the sine conjugates each twiddle. No scaling is applied here.
    const double sign = inverse ? -1.0 : 1.0;
    for (int len = 2; len <= n; len <<= 1)
    {
        const int half = len / 2;
        const int stride = n / len;
        for (int start = 0; start < n; start += len)
        {
            for (int m = 0; m < half; ++m)
            {
                const double wr = cosTable[(std::size_t) (m * stride)];
                const double wi = sign * sinTable[(std::size_t) (m * stride)];
                const int a = start + m;
                const int b = a + half;
                const double vr = re[b] * wr - im[b] * wi;
                const double vi = re[b] * wi + im[b] * wr;
                re[b] = re[a] - vr;
                im[b] = im[a] - vi;
                re[a] += vr;
                im[a] += vi;
            }
        }
    }
}

// Each spectrum array must hold bins 0 to n, because k = 0 reads index n. work needs 2n doubles,
// and out receives 2n samples.
void FftPlan::inverseReal (const double* spectrumRe, const double* spectrumIm, double* out, double* work) const
{
    // Split the Hermitian spectrum of 2n points into the spectra of the even and odd samples and
    // pack them as one complex signal of n points: even samples real, odd samples imaginary.
    double* zr = work;
    double* zi = work + n;
    for (int k = 0; k < n; ++k)
    {
        const double xr = spectrumRe[k], xi = spectrumIm[k];
        const double yr = spectrumRe[n - k], yi = -spectrumIm[n - k];   // conj (X[n - k])
        const double er = 0.5 * (xr + yr), ei = 0.5 * (xi + yi);
        const double dr = 0.5 * (xr - yr), di = 0.5 * (xi - yi);
        const double c = halfCos[(std::size_t) k], s = -halfSin[(std::size_t) k];   // e^(+iπk/n)
        const double orr = dr * c - di * s;
        const double oi = dr * s + di * c;
        // z = E + i·O puts the even samples in the real part and the odd samples in the imaginary
        // part.
        zr[k] = er - oi;
        zi[k] = ei + orr;
    }
    transform (zr, zi, true);
    // Together with the halves above, this gives the 1/(2n) of a 2n-point inverse.
    const double scale = 1.0 / n;
    for (int m = 0; m < n; ++m)
    {
        // Interleaves the two halves back into time order.
        out[2 * m] = zr[m] * scale;
        out[2 * m + 1] = zi[m] * scale;
    }
}

} // namespace kivo
