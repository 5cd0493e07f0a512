#pragma once

#include <array>

namespace kivo
{

/** A shaper run at twice the sample rate: each sample is doubled with a half-band filter, shaped, and
    filtered back down with the same filter, so the partials a shaper makes between the two rates'
    Nyquist frequencies are removed before they can fold onto the audible band. The oscillators keep
    below 0.45 × the rate, so the filter passes up to there and stops what its images would bring in.

    The half-band filter is a 47-tap Kaiser-windowed sinc (β 8): every second tap is zero, the middle
    one is 1/2, and the 12 distinct side taps are below, outermost first. Sums run in a fixed order
    with plain multiplies and adds, so a lane of a vector computes what a float does. The pair of
    filters delays the signal by 23 samples. */
struct HalfBand
{
    static constexpr int sideTaps = 12;
    /** The side taps, summing to exactly 1/4 (unity gain at 0 Hz). */
    static constexpr std::array<float, sideTaps> side {
        -3.236778986e-05f, 2.146022812e-04f, -6.899972485e-04f, 1.690635467e-03f,
        -3.539435262e-03f, 6.670786169e-03f, -1.168527653e-02f, 1.951150296e-02f,
        -3.190591831e-02f, 5.323910908e-02f, -9.953366729e-02f, 3.160600265e-01f,
    };
    static constexpr float middle = 0.5f;
    /** Input samples the doubling filter reads back, and samples at twice the rate the halving one
        does. */
    static constexpr int inputHistory = 2 * sideTaps - 1;
    static constexpr int outputHistory = 4 * sideTaps - 2;
    /** Base-rate samples by which the shaped signal comes out later than it went in. */
    static constexpr int delay = 2 * sideTaps - 1;
};

/** What a shaper at twice the rate carries from one call to the next, for one channel, as floats: a
    voice keeps it between the calls that render it in lanes. */
struct TwiceRateHistory
{
    std::array<float, HalfBand::inputHistory> input {};
    std::array<float, HalfBand::outputHistory> output {};
    /** The last sample at twice the rate that went into the shaper. */
    float previous = 0.0f;
};

/** The running state of a shaper at twice the rate over values of type V (a float, or one lane per
    voice), for calls of at most `maxCount` samples. Left as it comes (voices load their histories
    into it for each call): `clear` starts it from silence. */
template <typename V, int maxCount>
struct TwiceRate
{
    std::array<V, HalfBand::inputHistory + maxCount> in;
    std::array<V, HalfBand::outputHistory + 2 * maxCount> out;
    V previous;

    void clear()
    {
        in.fill (V {});
        out.fill (V {});
        previous = V {};
    }

    /** Replaces x[0 … count) with its shaped version. `shape (before, now)` gives the shaper's output
        for the step at twice the rate from `before` to `now`. */
    template <typename Shape>
    void run (V* x, int count, Shape&& shape)
    {
        constexpr int inAt = HalfBand::inputHistory, outAt = HalfBand::outputHistory;
        for (int i = 0; i < count; ++i)
            in[(std::size_t) (inAt + i)] = x[i];
        for (int i = 0; i < count; ++i)
        {
            // Doubling: the even output is the side taps' sum (doubled: half the samples are the zeros
            // put between), the odd one the middle tap's, which is the input delayed.
            const V* newest = &in[(std::size_t) (inAt + i)];
            const V even = sideSum (newest, 1, 2.0f);
            const V odd = newest[1 - HalfBand::sideTaps];
            out[(std::size_t) (outAt + 2 * i)] = shape (previous, even);
            out[(std::size_t) (outAt + 2 * i + 1)] = shape (even, odd);
            previous = odd;
        }
        for (int i = 0; i < count; ++i)
        {
            const V* newest = &out[(std::size_t) (outAt + 2 * i)];
            x[i] = sideSum (newest, 2, 1.0f) + HalfBand::middle * newest[-outAt / 2];
        }
        for (int j = 0; j < inAt; ++j)
            in[(std::size_t) j] = in[(std::size_t) (count + j)];
        for (int j = 0; j < outAt; ++j)
            out[(std::size_t) j] = out[(std::size_t) (2 * count + j)];
    }

private:
    /** The side taps over the pairs of values `stride` apart that meet at them, from `newest` back,
        scaled by `gain`: in four running sums, so that the adds do not wait on each other in one line. */
    static V sideSum (const V* newest, int stride, float gain)
    {
        constexpr int reach = stride1Reach;
        const auto tap = [&] (int k) { return (gain * HalfBand::side[(std::size_t) k]) * (newest[-stride * k] + newest[stride * k - reach * stride]); };
        V sums[4] = { tap (0), tap (1), tap (2), tap (3) };
        for (int k = 4; k < HalfBand::sideTaps; k += 4)
            for (int j = 0; j < 4; ++j)
                sums[j] += tap (k + j);
        return (sums[0] + sums[1]) + (sums[2] + sums[3]);
    }

    static constexpr int stride1Reach = HalfBand::inputHistory;
};

} // namespace kivo
