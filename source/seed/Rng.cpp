/*
 * range, logRange and pickWeighted each take one uniform draw and evaluate it through Draws.h, so
 * their results match precomputed ones.
 */
#include "Rng.h"

#include <cmath>
#include <numbers>

namespace kivo
{

float Rng::range (float lo, float hi) { return rangeAt (uniform(), lo, hi); }

float Rng::logRange (float lo, float hi) { return logRangeAt (uniform(), lo, hi); }

double Rng::gauss()
{
    const double a = uniform();
    const double b = uniform();
    // Adding 1e-12 keeps the logarithm finite when a is 0.
    return std::sqrt (-2.0 * std::log (a + 1e-12)) * std::cos (2.0 * std::numbers::pi * b);
}

int Rng::pickWeighted (std::span<const float> weights) { return pickWeightedAt (uniform(), weights); }

} // namespace kivo
