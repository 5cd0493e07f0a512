#pragma once

#include <complex>
#include <vector>

namespace kivo
{

/** In-place iterative radix-2 Cooley–Tukey transform of a power-of-two length, twiddles advanced by
    repeated multiplication. The inverse includes the division by the length. Length 1 or less, and
    any length that is not a power of two, is left unchanged. */
void fft (std::vector<std::complex<double>>& data, bool inverse);

/** A transform of one fixed power-of-two length with its twiddles precomputed, for the wavetable
    builder, which runs about two hundred transforms per patch. */
class FftPlan
{
public:
    explicit FftPlan (int size);

    int size() const { return n; }

    /** In place; `re` and `im` hold size() values. Unnormalised in both directions. */
    void transform (double* re, double* im, bool inverse) const;

    /** The real signal of 2 × size() samples whose spectrum is `spectrumRe/Im` (bins 0 … size(),
        the rest implied by conjugate symmetry), including the division by 2 × size(). Uses one
        complex transform of size() points. `work` must hold 2 × size() values. */
    void inverseReal (const double* spectrumRe, const double* spectrumIm, double* out, double* work) const;

private:
    int n;
    std::vector<int> bitReversed;
    std::vector<double> cosTable, sinTable;     // e^(-2πi k / n), k < n / 2
    std::vector<double> halfCos, halfSin;       // e^(-2πi k / 2n), k <= n / 2, for inverseReal
};

} // namespace kivo
