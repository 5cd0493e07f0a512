#pragma once

#include <array>
#include <cstddef>

namespace kivo
{

/** The six detuned square waves under a metallic voice (hats, ride): their frequencies are a classic
    drum machine's, scaled by the kit's spread. Summed, they give the inharmonic clang that noise alone
    lacks. */
class SquareBank
{
public:
    static constexpr std::size_t numSquares = 6;

    SquareBank (float spread, float sampleRate)
    {
        for (std::size_t k = 0; k < numSquares; ++k)
            increments[k] = frequencies[k] * spread / sampleRate;
    }

    /** The next sample: the mean of the six squares, in -1..1. */
    float next()
    {
        float squares = 0.0f;
        for (std::size_t k = 0; k < numSquares; ++k)
        {
            phases[k] += increments[k];
            if (phases[k] >= 1.0f)
                phases[k] -= 1.0f;
            squares += phases[k] < 0.5f ? 1.0f : -1.0f;
        }
        return squares / (float) numSquares;
    }

private:
    static constexpr std::array<float, numSquares> frequencies { 205.3f, 304.4f, 369.6f, 522.7f, 540.0f, 800.0f };
    std::array<float, numSquares> phases {}, increments {};
};

} // namespace kivo
