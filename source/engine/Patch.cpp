/*
 * Brings a patch into range and compares patches field by field. `sanitize` visits each field in
 * the field list, clamps those marked as clamped, and first replaces a NaN float with the default
 * patch's value. Equality checks `code` and `parent`, then every listed field, comparing floats by
 * bit pattern. `delayDivisionBeats` maps a division index to beats.
 */
#include "Patch.h"
#include "PatchFields.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace kivo
{

void Patch::sanitize()
{
    static const Patch defaults;

    forEachField ([this] (const std::string&, auto field, FieldRange range)
    {
        auto& value = field (*this);
        if (! range.clamped)
            return;

        using T = std::remove_reference_t<decltype (value)>;
        if constexpr (std::is_floating_point_v<T>)
        {
            // std::clamp would return a NaN unchanged, because every comparison with it is false,
            // so it takes the default first.
            if (std::isnan (value))
                value = field (defaults);
            value = std::clamp (value, range.lo, range.hi);
        }
        else
        {
            value = std::clamp (value, (T) range.lo, (T) range.hi);
        }
    });
}

bool Patch::operator== (const Patch& other) const
{
    if (code != other.code || parent != other.parent)
        return false;

    bool same = true;
    forEachField ([&] (const std::string&, auto field, FieldRange)
    {
        const auto a = field (*this);
        const auto b = field (other);
        // With bits compared, a NaN equals the same NaN, while 0.0f and -0.0f differ.
        if constexpr (std::is_same_v<decltype (a), const float>)
            same = same && std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b);
        else
            same = same && a == b;
    });
    return same;
}

float delayDivisionBeats (int delayDiv)
{
    constexpr float beats[] { 0.5f, 0.75f, 1.0f, 0.375f, 0.25f };
    // Out-of-range indices take the nearest end: 7 reads 0.25 beats, and -1 reads 0.5.
    return beats[std::clamp (delayDiv, 0, 4)];
}

} // namespace kivo
