#pragma once

// The voices' lane types over Highway. Each lane file (LanesPortable.cpp, LanesBaseline.cpp,
// LanesAvx2.cpp, LanesAvx512.cpp) is compiled with its own instruction-set flags, from which Highway
// picks its static target; everything here then lives in that target's namespace, so the copies of
// the different files never meet at link time, even where two of them have the same width.

#include "../Lanes.h"

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kivo::lanes
{
namespace hn = hwy::HWY_NAMESPACE;

inline namespace HWY_NAMESPACE
{

/** Which lanes a comparison held in. */
template <typename D>
struct Mask
{
    hn::Mask<D> m;

    [[gnu::always_inline]] friend Mask operator| (Mask a, Mask b) { return { hn::Or (a.m, b.m) }; }
    [[gnu::always_inline]] Mask& operator|= (Mask b) { return *this = *this | b; }
};

/** One value per lane. The operators work lane by lane with the rounding of the scalar operation
    (Highway's Add, Sub, Mul, Div: never a fused multiply-add, so that every lane rounds as a voice
    alone does); a scalar operand stands for itself in every lane, and comparisons give a `Mask` for
    `select`, as the scalar code's conditionals. `F {}` is zero in every lane. */
template <typename D>
struct Vec
{
    using T = hn::TFromD<D>;
    hn::Vec<D> v;

    Vec() = default;
    [[gnu::always_inline]] Vec (hn::Vec<D> x) : v (x) {}
    [[gnu::always_inline]] Vec (T x) : v (hn::Set (D {}, x)) {}

    /** Lane l: for the bookkeeping between voices and lanes, not for the per-sample arithmetic. */
    [[gnu::always_inline]] T operator[] (int l) const
    {
        T x;
        std::memcpy (&x, reinterpret_cast<const char*> (&v) + (std::size_t) l * sizeof (T), sizeof x);
        return x;
    }

    [[gnu::always_inline]] void set (int l, T x)
    {
        std::memcpy (reinterpret_cast<char*> (&v) + (std::size_t) l * sizeof (T), &x, sizeof x);
    }

    [[gnu::always_inline]] friend Vec operator+ (Vec a, Vec b) { return hn::Add (a.v, b.v); }
    [[gnu::always_inline]] friend Vec operator- (Vec a, Vec b) { return hn::Sub (a.v, b.v); }
    [[gnu::always_inline]] friend Vec operator* (Vec a, Vec b) { return hn::Mul (a.v, b.v); }
    [[gnu::always_inline]] friend Vec operator/ (Vec a, Vec b) { return hn::Div (a.v, b.v); }
    [[gnu::always_inline]] friend Vec operator& (Vec a, Vec b) { return hn::And (a.v, b.v); }
    [[gnu::always_inline]] friend Vec operator^ (Vec a, Vec b) { return hn::Xor (a.v, b.v); }
    [[gnu::always_inline]] Vec& operator+= (Vec b) { return *this = *this + b; }
    [[gnu::always_inline]] Vec& operator-= (Vec b) { return *this = *this - b; }
    [[gnu::always_inline]] Vec& operator*= (Vec b) { return *this = *this * b; }

    [[gnu::always_inline]] friend Mask<D> operator< (Vec a, Vec b) { return { hn::Lt (a.v, b.v) }; }
    [[gnu::always_inline]] friend Mask<D> operator> (Vec a, Vec b) { return { hn::Gt (a.v, b.v) }; }
    [[gnu::always_inline]] friend Mask<D> operator>= (Vec a, Vec b) { return { hn::Ge (a.v, b.v) }; }
    [[gnu::always_inline]] friend Mask<D> operator== (Vec a, Vec b) { return { hn::Eq (a.v, b.v) }; }
    [[gnu::always_inline]] friend Mask<D> operator!= (Vec a, Vec b) { return { hn::Ne (a.v, b.v) }; }
};

/** The scalar conditional, lane by lane: a where the mask holds, else b. */
template <typename D>
[[gnu::always_inline]] inline Vec<D> select (Mask<D> mask, Vec<D> a, Vec<D> b)
{
    return hn::IfThenElse (mask.m, a.v, b.v);
}

/** Whether any lane of a comparison held. */
template <typename D>
[[gnu::always_inline]] inline bool anyLane (Mask<D> mask)
{
    return ! hn::AllFalse (D {}, mask.m);
}

template <int bits, typename D>
[[gnu::always_inline]] inline Vec<D> shiftLeft (Vec<D> x)
{
    return hn::ShiftLeft<bits> (x.v);
}

template <int bits, typename D>
[[gnu::always_inline]] inline Vec<D> shiftRight (Vec<D> x)
{
    return hn::ShiftRight<bits> (x.v);
}

/** W voices side by side: one lane per voice. The float and the double lanes have the same count
    (a group holds as many voices as one register holds doubles, the phases being doubles); Stereo
    holds both channels of the lanes, left lanes first, so that stateless stages run the two channels
    as one. */
template <int W>
struct Of
{
    static constexpr int width = W;
    using DF = hn::FixedTag<float, W>;
    using DD = hn::Rebind<double, DF>;
    using DI = hn::RebindToSigned<DF>;
    using DU = hn::Rebind<std::uint64_t, DF>;
    using DS = hn::Twice<DF>;

    using F = Vec<DF>;
    using D = Vec<DD>;
    using I = Vec<DI>;
    using U = Vec<DU>;
    using Stereo = Vec<DS>;
    using FMask = Mask<DF>;
    using DMask = Mask<DD>;
    using IMask = Mask<DI>;
    using UMask = Mask<DU>;
};

/** std::abs: the sign bit cleared, as for ±0 and NaN. */
template <int W>
[[gnu::always_inline]] inline typename Of<W>::F absOf (typename Of<W>::F x)
{
    return hn::Abs (x.v);
}

/** (float) x, rounded to nearest as the scalar conversion. */
template <int W>
[[gnu::always_inline]] inline typename Of<W>::F toFloat (typename Of<W>::D x)
{
    return hn::DemoteTo (typename Of<W>::DF {}, x.v);
}

/** (float) i, as the scalar conversion. */
template <int W>
[[gnu::always_inline]] inline typename Of<W>::F toFloat (typename Of<W>::I i)
{
    return hn::ConvertTo (typename Of<W>::DF {}, i.v);
}

/** (double) x: exact. */
template <int W>
[[gnu::always_inline]] inline typename Of<W>::D toDouble (typename Of<W>::F x)
{
    return hn::PromoteTo (typename Of<W>::DD {}, x.v);
}

/** (double) i: exact. */
template <int W>
[[gnu::always_inline]] inline typename Of<W>::D toDouble (typename Of<W>::I i)
{
    return hn::PromoteTo (typename Of<W>::DD {}, i.v);
}

/** (int) x, truncated toward zero as the scalar conversion (for values an int holds). */
template <int W>
[[gnu::always_inline]] inline typename Of<W>::I truncated (typename Of<W>::D x)
{
    return hn::DemoteTo (typename Of<W>::DI {}, x.v);
}

/** (int) x, truncated toward zero as the scalar conversion (for values an int holds). */
template <int W>
[[gnu::always_inline]] inline typename Of<W>::I truncated (typename Of<W>::F x)
{
    return hn::ConvertTo (typename Of<W>::DI {}, x.v);
}

/** (std::int32_t) u: the low 32 bits. */
template <int W>
[[gnu::always_inline]] inline typename Of<W>::I lowBits (typename Of<W>::U u)
{
    using T = Of<W>;
    return hn::BitCast (typename T::DI {}, hn::TruncateTo (hn::Rebind<std::uint32_t, typename T::DF> {}, u.v));
}

/** The 64-bit lanes where a float comparison held. */
template <int W>
[[gnu::always_inline]] inline typename Of<W>::UMask widenMask (typename Of<W>::FMask m)
{
    using T = Of<W>;
    const auto bits = hn::BitCast (typename T::DI {}, hn::VecFromMask (typename T::DF {}, m.m));
    const auto wide = hn::PromoteTo (hn::Rebind<std::int64_t, typename T::DF> {}, bits);
    return { hn::MaskFromVec (hn::BitCast (typename T::DU {}, wide)) };
}

/** The left and right lanes side by side. */
template <int W>
[[gnu::always_inline]] inline typename Of<W>::Stereo joined (typename Of<W>::F left, typename Of<W>::F right)
{
    return hn::Combine (typename Of<W>::DS {}, right.v, left.v);
}

/** The left (`half` 0) or right (`half` 1) lanes of a joined vector. */
template <int W, std::size_t half>
[[gnu::always_inline]] inline typename Of<W>::F channel (typename Of<W>::Stereo both)
{
    if constexpr (half == 0)
        return hn::LowerHalf (typename Of<W>::DF {}, both.v);
    else
        return hn::UpperHalf (typename Of<W>::DF {}, both.v);
}

/** A value per lane and the one that follows it in memory. */
template <int W>
struct Pair
{
    typename Of<W>::F first, second;
};

/** The neighbouring floats of lanes `from` … `from + n/2 − 1`, lane after lane: one 64-bit load per
    lane, joined pairwise into wider registers, so that the lanes' loads do not queue behind each other. */
template <int W, int n>
[[gnu::always_inline]] inline hn::Vec<hn::FixedTag<float, n>> pairsOf (const float* const* tables, typename Of<W>::I index, int from)
{
    if constexpr (n == 2)
        return hn::LoadU (hn::FixedTag<float, 2> {}, tables[from] + index[from]);
    else
        return hn::Combine (hn::FixedTag<float, n> {}, pairsOf<W, n / 2> (tables, index, from + n / 4),
                            pairsOf<W, n / 2> (tables, index, from));
}

/** Two neighbouring floats per lane, each lane from its own table at its own index: the pairs of the
    lower and of the upper half of the lanes in one register each, then their even and odd floats. */
template <int W>
[[gnu::always_inline]] inline Pair<W> gatherPairs (const float* const* tables, typename Of<W>::I index)
{
    using T = Of<W>;
    const typename T::DF df;
    const auto lower = pairsOf<W, W> (tables, index, 0);
    const auto upper = pairsOf<W, W> (tables, index, W / 2);
    if constexpr (W == 2)
    {
        // Two floats are half a register: both lanes' pairs in one full register shuffle in one step.
        const typename T::DS ds;
        const auto both = hn::Combine (ds, upper, lower);
        return { hn::LowerHalf (df, hn::ConcatEven (ds, both, both)), hn::LowerHalf (df, hn::ConcatOdd (ds, both, both)) };
    }
    else
        return { hn::ConcatEven (df, upper, lower), hn::ConcatOdd (df, upper, lower) };
}

} // namespace HWY_NAMESPACE
} // namespace kivo::lanes
