#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

namespace kivo::lanes
{

/** W voices side by side: one vector lane per voice. Every operator works lane by lane with the
    rounding of the scalar operation, so a lane computes exactly what a voice alone computes; the
    helpers below spell out the few scalar library calls (min, max, clamp, abs, conversions) with the
    same comparisons and selects, so that they agree bit for bit too. */
template <int W>
struct Of
{
    static constexpr int width = W;
    using F [[gnu::vector_size (4 * W)]] = float;
    using D [[gnu::vector_size (8 * W)]] = double;
    using I [[gnu::vector_size (4 * W)]] = std::int32_t;
    using U [[gnu::vector_size (8 * W)]] = std::uint64_t;
    /** The lane masks of comparisons: all bits set where true. */
    using FMask = I;
    using DMask [[gnu::vector_size (8 * W)]] = std::int64_t;
    /** Both channels of the lanes in one vector, left lanes first: stateless stages of the two
        channels run as one. */
    using Stereo [[gnu::vector_size (8 * W)]] = float;
};

/** x in every lane (x − 0 keeps a negative zero, unlike 0 + x). */
template <typename V, typename T>
[[gnu::always_inline]] constexpr V splat (T x)
{
    return x - V {};
}

/** std::min: the second only when it is smaller, so NaN in the first passes. Works on plain
    floats too, so scalar and lane code share one formula. */
template <typename V>
[[gnu::always_inline]] constexpr V minOf (V a, float b)
{
    const V bs = splat<V> (b);
    return bs < a ? bs : a;
}

/** std::max: the second only when the first is smaller. */
template <typename V>
[[gnu::always_inline]] constexpr V maxOf (V a, float b)
{
    const V bs = splat<V> (b);
    return a < bs ? bs : a;
}

/** std::clamp. */
template <typename V>
[[gnu::always_inline]] constexpr V clampTo (V v, float lo, float hi)
{
    const V l = splat<V> (lo), h = splat<V> (hi);
    return v < l ? l : (h < v ? h : v);
}

/** std::abs: the sign bit cleared, as for ±0 and NaN. */
template <int W>
[[gnu::always_inline]] inline typename Of<W>::F absOf (typename Of<W>::F x)
{
    using I = typename Of<W>::I;
    I bits;
    std::memcpy (&bits, &x, sizeof bits);
    bits &= 0x7fffffff;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

/** (float) x, rounded to nearest as the scalar conversion. */
template <int W>
[[gnu::always_inline]] inline typename Of<W>::F toFloat (typename Of<W>::D x)
{
    return __builtin_convertvector (x, typename Of<W>::F);
}

/** (int) x, truncated toward zero as the scalar conversion. */
template <int W>
[[gnu::always_inline]] inline typename Of<W>::I truncated (typename Of<W>::D x)
{
    return __builtin_convertvector (x, typename Of<W>::I);
}

/** A double mask for the lanes where a float comparison held. */
template <int W>
[[gnu::always_inline]] inline typename Of<W>::DMask widenMask (typename Of<W>::FMask m)
{
    return __builtin_convertvector (m, typename Of<W>::DMask);
}

/** Whether any lane of a comparison's mask holds. */
template <typename M>
[[gnu::always_inline]] inline bool anyLane (M mask)
{
    static_assert (sizeof (M) % sizeof (std::uint64_t) == 0, "masks of at least two lanes");
    constexpr std::size_t words = sizeof (M) / sizeof (std::uint64_t);
    std::uint64_t w[words];
    std::memcpy (w, &mask, sizeof mask);
    std::uint64_t any = 0;
    for (std::size_t i = 0; i < words; ++i)
        any |= w[i];
    return any != 0;
}

/** The left and right lanes side by side. */
template <int W>
[[gnu::always_inline]] inline typename Of<W>::Stereo joined (typename Of<W>::F left, typename Of<W>::F right)
{
    return [&]<std::size_t... lane> (std::index_sequence<lane...>)
    { return __builtin_shufflevector (left, right, lane...); }(std::make_index_sequence<2 * (std::size_t) W> {});
}

/** The left (`half` 0) or right (`half` 1) lanes of a joined vector. */
template <int W, std::size_t half>
[[gnu::always_inline]] inline typename Of<W>::F channel (typename Of<W>::Stereo both)
{
    return [&]<std::size_t... lane> (std::index_sequence<lane...>)
    { return __builtin_shufflevector (both, both, (half * W + lane)...); }(std::make_index_sequence<(std::size_t) W> {});
}

/** A value per lane and the one that follows it in memory. */
template <int W>
struct Pair
{
    typename Of<W>::F first, second;
};

template <int W, std::size_t... lane>
[[gnu::always_inline]] inline Pair<W> deinterleave (typename Of<W>::U pairs, std::index_sequence<lane...>)
{
    using Both [[gnu::vector_size (8 * W)]] = float;
    Both both;
    std::memcpy (&both, &pairs, sizeof both);
    return { __builtin_shufflevector (both, both, (2 * lane)...), __builtin_shufflevector (both, both, (2 * lane + 1)...) };
}

/** Two neighbouring floats per lane, each lane from its own table at its own index: one 64-bit load
    per lane instead of two. */
template <int W>
[[gnu::always_inline]] inline Pair<W> gatherPairs (const float* const* tables, typename Of<W>::I index)
{
    const auto pairAt = [&] (int l)
    {
        std::uint64_t both;
        std::memcpy (&both, tables[l] + index[l], sizeof both);
        return both;
    };
    // Built in one expression, so that the lanes' loads do not queue behind each other.
    const auto pairs = [&]<std::size_t... lane> (std::index_sequence<lane...>)
    { return typename Of<W>::U { pairAt ((int) lane)... }; }(std::make_index_sequence<(std::size_t) W> {});
    return deinterleave<W> (pairs, std::make_index_sequence<(std::size_t) W> {});
}

} // namespace kivo::lanes
