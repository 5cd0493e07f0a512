#include "UserKey.h"

#include "Rng.h"

#include <fstream>
#include <stdexcept>

namespace kivo
{

namespace
{
    // Differs from the FNV offset basis on purpose, so a key made from a text never equals a
    // named hash of that same text.
    constexpr std::uint64_t textKeyBasis = 0xcbf29ce484228030ull;

    constexpr char hexDigits[] = "0123456789abcdef";

    int hexValue (char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    std::string_view asText (const std::array<std::uint8_t, UserKey::numBytes>& bytes)
    {
        return { reinterpret_cast<const char*> (bytes.data()), bytes.size() };
    }
}

UserKey UserKey::random()
{
    std::ifstream device ("/dev/urandom", std::ios::binary);
    if (! device)
        throw std::runtime_error ("cannot open /dev/urandom");

    UserKey key;
    for (auto& byte : key.bytes)
    {
        std::uint32_t draw = 0;
        if (! device.read (reinterpret_cast<char*> (&draw), sizeof (draw)))
            throw std::runtime_error ("cannot read /dev/urandom");
        byte = (std::uint8_t) (draw & 0xffu);
    }
    return key;
}

UserKey UserKey::fromString (std::string_view text)
{
    auto v = splitmix (fnv1a64 (text, textKeyBasis));

    UserKey key;
    for (std::size_t block = 0; block < 4; ++block)
    {
        v = splitmix (v);
        for (std::size_t j = 0; j < 8; ++j)
            key.bytes[8 * block + j] = (std::uint8_t) (v >> (8 * j));
    }
    return key;
}

std::string UserKey::toHex() const
{
    std::string text;
    text.reserve (2 * numBytes);
    for (const auto byte : bytes)
    {
        text += hexDigits[byte >> 4];
        text += hexDigits[byte & 0x0f];
    }
    return text;
}

bool UserKey::fromHex (std::string_view text, UserKey& out)
{
    if (text.size() != 2 * numBytes)
        return false;

    // A pair is read as a number of one or two digits from its position: "a/" reads 0x0a.
    // The key is only replaced once every pair has been read, so a damaged text never leaves a
    // half-overwritten key behind.
    UserKey parsed;
    for (std::size_t i = 0; i < numBytes; ++i)
    {
        const int high = hexValue (text[2 * i]);
        if (high < 0)
            return false;

        const int low = hexValue (text[2 * i + 1]);
        parsed.bytes[i] = (std::uint8_t) (low < 0 ? high : high * 16 + low);
    }
    out = parsed;
    return true;
}

std::uint64_t UserKey::hash (std::string_view name) const
{
    return splitmix (fnv1a64 (asText (bytes), fnvOffsetBasis ^ hashName (name)));
}

bool UserKey::isZero() const
{
    for (const auto byte : bytes)
        if (byte != 0)
            return false;
    return true;
}

} // namespace kivo
