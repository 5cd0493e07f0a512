#pragma once

#include <cstddef>
#include <string_view>

namespace kivo
{

/** The characters of a sound code. No I or O, no 0 or 1: a code is read aloud and typed by hand. */
constexpr std::string_view codeLetters = "ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::string_view codeDigits = "23456789";
/** A letter (L) or a digit (D), position by position. */
constexpr std::string_view codePattern = "LLDDLLLDD";

/** Whether `text` is a sound code as `SoundGenerator::makeCode` writes them, upper case. */
constexpr bool isSoundCode (std::string_view text)
{
    if (text.size() != codePattern.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((codePattern[i] == 'L' ? codeLetters : codeDigits).find (text[i]) == std::string_view::npos)
            return false;
    return true;
}

} // namespace kivo
