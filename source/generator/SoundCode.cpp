#include "SoundCode.h"
#include "SoundGenerator.h"

#include <string_view>

namespace kivo
{

namespace
{
    constexpr std::uint64_t numLetters = codeLetters.size();
    constexpr std::uint64_t numDigits = codeDigits.size();
    // The last three characters come from a fresh mix of the quotient the first six leave.
    constexpr std::size_t freshMixAt = 6;
}

std::string SoundGenerator::makeCode (std::uint64_t counter) const
{
    auto v = Rng (combine (key.hash ("code"), counter)).next();

    const auto letter = [&v] { const char c = codeLetters[v % numLetters]; v /= numLetters; return c; };
    const auto digit = [&v] { const char c = codeDigits[v % numDigits]; v /= numDigits; return c; };

    std::string code;
    for (std::size_t i = 0; i < codePattern.size(); ++i)
    {
        if (i == freshMixAt)
            v = splitmix (v);
        code += codePattern[i] == 'L' ? letter() : digit();
    }
    return code;
}

} // namespace kivo
