#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivo
{

/** The user's personal 32 bytes, byte 0 first. Every named stream is seeded from them; the
    all-zero key stands for "no key yet". */
struct UserKey
{
    static constexpr std::size_t numBytes = 32;

    std::array<std::uint8_t, numBytes> bytes {};

    /** A fresh key from the operating system's random device. Throws when the device cannot be
        opened or read, so that no partial key ever exists. */
    static UserKey random();

    /** A key derived from a text, for reproducible keys in tools and tests. */
    static UserKey fromString (std::string_view text);

    /** 64 lowercase hexadecimal digits, byte 0 first. */
    std::string toHex() const;

    /** Reads the 64-digit text form; each pair is one or two hexadecimal digits from its position.
        False, with `out` untouched, when the text is not 64 characters or a pair does not start
        with a digit. Never throws. */
    static bool fromHex (std::string_view text, UserKey& out);

    /** The seed of the stream named `name` for this key. */
    std::uint64_t hash (std::string_view name) const;

    bool isZero() const;

    bool operator== (const UserKey&) const = default;
};

} // namespace kivo
