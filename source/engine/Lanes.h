#pragma once

namespace kivo::lanes
{

/** The formulas shared by a voice alone (plain floats) and by voices side by side (the vector lanes
    of voice/LaneVectors.h) are written once, with these helpers: each lane then computes exactly what
    the float computes. The vector types bring their own `select` (found by argument-dependent lookup);
    this one keeps the float path a plain conditional. */
[[gnu::always_inline]] constexpr float select (bool condition, float ifTrue, float ifFalse)
{
    return condition ? ifTrue : ifFalse;
}

/** x in every lane (for a float, x itself). */
template <typename V, typename T>
[[gnu::always_inline]] constexpr V splat (T x)
{
    return V (x);
}

/** std::min: the second only when it is smaller, so NaN in the first passes. */
template <typename V>
[[gnu::always_inline]] constexpr V minOf (V a, float b)
{
    const V bs = splat<V> (b);
    return select (bs < a, bs, a);
}

/** std::max: the second only when the first is smaller. */
template <typename V>
[[gnu::always_inline]] constexpr V maxOf (V a, float b)
{
    const V bs = splat<V> (b);
    return select (a < bs, bs, a);
}

/** std::clamp. */
template <typename V>
[[gnu::always_inline]] constexpr V clampTo (V v, float lo, float hi)
{
    const V l = splat<V> (lo), h = splat<V> (hi);
    return select (v < l, l, select (h < v, h, v));
}

} // namespace kivo::lanes
