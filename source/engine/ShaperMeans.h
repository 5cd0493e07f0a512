#pragma once

#include "Sine.h"
#include "SoftClip.h"

namespace kivo::shaperMeans
{

/* The shapers as the mean of their curve over each step from the last input to this one (the
   difference of the curve's antiderivative over the difference of the inputs), instead of the curve at
   the newest input. The mean is the curve seen through a box filter one sample long: partials far
   above the band, which would fold back, come out much weaker, for half a sample of delay. Each is a
   closed form that stays exact however small the step (no difference of two nearly equal
   antiderivatives), for a float or for vector lanes alike. */

/** Steps smaller than this take the curve at their middle, which is then within a float's precision
    of the mean. */
constexpr float tinyStep = 1.0e-5f;

template <typename V>
[[gnu::always_inline]] inline V magnitudeOf (V x)
{
    using lanes::select;
    return select (x < 0.0f, 0.0f - x, x);
}

/** sin (u) / u, by its series near 0. */
template <typename V>
[[gnu::always_inline]] inline V sincOf (V u)
{
    using lanes::select;
    constexpr float inverseTwoPi = 1.0f / 6.2831853f;
    constexpr float seriesBelow = 1.0e-3f;
    const auto nearZero = magnitudeOf (u) < seriesBelow;
    const V safe = select (nearZero, lanes::splat<V> (1.0f), u);
    return select (nearZero, 1.0f - u * u * (1.0f / 6.0f), sinTurnsOf (safe * inverseTwoPi) / safe);
}

/** The mean of sin (2π t x) over x from x0 to x1, `t` in turns per unit of x:
    sin (2π t m) sinc (π t (x1 - x0)), m the middle. */
template <typename V>
[[gnu::always_inline]] inline V sineMeanOf (V x0, V x1, V t)
{
    constexpr float pi = 3.14159265f;
    const V middle = (x0 + x1) * 0.5f;
    return sinTurnsOf (middle * t) * sincOf ((x1 - x0) * t * pi);
}

/** The mean of `softClip` over u from u0 to u1.

    Inside ±3 softClip (u) = u/9 + (8/3) u / (u² + 3), whose antiderivative is u²/18 + (4/3) log (u² + 3);
    beyond, it is ±1, and the curve meets that line with its slope, so the antiderivative carries on
    straight. Between c0 and c1 (the inputs limited to ±3) the mean of the curved part is
    s/18 + (4/3) (s / (c0² + 3)) log (1 + r) / r, with s = c0 + c1 and r = (c1² - c0²) / (c0² + 3).
    With t = r / (2 + r), log (1 + r) = 2 atanh t, |t| ≤ 0.6, and nothing cancels as r goes to 0; taking
    atanh (t) / t by its [4/3] Padé approximant in t² (within 5e-8 there) and clearing the fractions,
    the mean is s/18 + (8/3) s P / (M³ Q), where N = c1² - c0², M = c0² + c1² + 6 (at least 6),
    P = M⁸ p (N²/M²) and Q = M⁶ q (N²/M²): one division. */
template <typename V>
[[gnu::always_inline]] inline V softClipMeanOf (V u0, V u1)
{
    using lanes::select;
    constexpr float knee = 3.0f;
    // Far beyond the knee only the share of the step past it matters, and the sums stay finite.
    constexpr float far = 1.0e6f;
    u0 = lanes::clampTo (u0, -far, far);
    u1 = lanes::clampTo (u1, -far, far);
    const V c0 = lanes::clampTo (u0, -knee, knee), c1 = lanes::clampTo (u1, -knee, knee);
    const V s = c0 + c1;
    const V squared0 = c0 * c0, squared1 = c1 * c1;
    const V n = squared1 - squared0, m = squared0 + squared1 + 6.0f;
    const V a = n * n, b = m * m;
    const V p = (((-0.0011366411f * a - 0.040919081f * b) * a + 0.56923077f * (b * b)) * a - 1.4666667f * (b * b * b)) * a
                + (b * b) * (b * b);
    const V q = ((-0.14685315f * a + 0.96923077f * b) * a - 1.8f * (b * b)) * a + b * b * b;
    const V inside = s * (1.0f / 18.0f) + (8.0f / 3.0f) * s * p / (m * b * q);

    // Where either input is beyond the knee: the curved part, then the straight parts at ±1 (there
    // the limited input is ±3, and softClip of it c / 3).
    constexpr float third = 1.0f / 3.0f;
    const V step = u1 - u0;
    const auto tiny = magnitudeOf (step) < tinyStep;
    const V safeStep = select (tiny, lanes::splat<V> (1.0f), step);
    const V straight = (u1 - c1) * (c1 * third) - (u0 - c0) * (c0 * third);
    const V across = ((c1 - c0) * inside + straight) / safeStep;
    const V m0 = magnitudeOf (u0), m1 = magnitudeOf (u1);
    const auto bothInside = lanes::splat<V> (knee) >= select (m0 < m1, m1, m0);
    // A tiny step with an end beyond the knee lies where the curve is flat at ±1.
    const V flat = select (u0 + u1 < 0.0f, lanes::splat<V> (-1.0f), lanes::splat<V> (1.0f));
    const V mean = select (bothInside, inside, select (tiny, flat, across));
    return lanes::clampTo (mean, -1.0f, 1.0f);
}

/** The mean of sin (π/2 × clamp (u, -limit, limit)) over u from u0 to u1, where `limit` is a whole
    even number (the sine is 0 there, so the flat parts beyond add nothing). */
template <typename V>
[[gnu::always_inline]] inline V clampedSineMeanOf (V u0, V u1, float limit)
{
    using lanes::select;
    constexpr float quarterTurn = 0.25f;
    const V c0 = lanes::clampTo (u0, -limit, limit), c1 = lanes::clampTo (u1, -limit, limit);
    const V curved = sineMeanOf (c0, c1, lanes::splat<V> (quarterTurn));
    const V step = u1 - u0;
    const auto tiny = magnitudeOf (step) < tinyStep;
    const V share = select (tiny, lanes::splat<V> (1.0f), (c1 - c0) / select (tiny, lanes::splat<V> (1.0f), step));
    const V middle = lanes::clampTo ((u0 + u1) * 0.5f, -limit, limit);
    return select (tiny, sinTurnsOf (middle * quarterTurn), curved * share);
}

} // namespace kivo::shaperMeans
