/*
 * Shapes the stream's uniform draws into values: a linear or logarithmic range and a weighted
 * index take one draw each, and a normal deviate takes two.
 */
#include "Rng.h"

#include <cmath>
#include <numbers>

namespace kivo
{

float Rng::range (float lo, float hi)
{
    const auto u = (float) uniform();
    return std::fmaf (hi - lo, u, lo);
}

float Rng::logRange (float lo, float hi)
{
    const auto u = (float) uniform();
    const float ratio = hi / lo;
    return lo * std::pow (ratio, u);
}

double Rng::gauss()
{
    const double a = uniform();
    const double b = uniform();
    return std::sqrt (-2.0 * std::log (a + 1e-12)) * std::cos (2.0 * std::numbers::pi * b);
}

int Rng::pickWeighted (std::span<const float> weights)
{
    float total = 0.0f;
    for (const float w : weights)
        total += w;

    float x = total * (float) uniform();
    const int last = (int) weights.size() - 1;
    for (int i = 0; i < last; ++i)
    {
        x -= weights[(std::size_t) i];
        // With weights {3, 2, 2} and x = 4: 4 − 3 = 1, then 1 − 2 = −1, so index 1 is returned;
        // the last index is returned without a test.
        if (x <= 0.0f)
            return i;
    }
    return last;
}

} // namespace kivo
