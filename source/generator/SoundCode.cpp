#include "SoundGenerator.h"

#include <string_view>

namespace kivo
{

namespace
{
    // No I or O, no 0 or 1: a code is read aloud and typed by hand.
    constexpr std::string_view codeLetters = "ABCDEFGHJKLMNPQRSTUVWXYZ";
    constexpr std::string_view codeDigits = "23456789";
    constexpr std::uint64_t numLetters = codeLetters.size();
    constexpr std::uint64_t numDigits = codeDigits.size();
}

std::string SoundGenerator::makeCode (std::uint64_t counter) const
{
    auto v = Rng (combine (key.hash ("code"), counter)).next();

    const auto letter = [&v] { const char c = codeLetters[v % numLetters]; v /= numLetters; return c; };
    const auto digit = [&v] { const char c = codeDigits[v % numDigits]; v /= numDigits; return c; };

    std::string code;
    code += letter();
    code += letter();
    code += digit();
    code += digit();
    code += letter();
    code += letter();

    // The last three characters come from a fresh mix of the quotient the first six leave.
    v = splitmix (v);
    code += letter();
    code += digit();
    code += digit();
    return code;
}

} // namespace kivo
