/*
 * Suggests the candidate nearest a mistyped word by edit distance, within a limit that grows with
 * the word's length. Each candidate is scored against the word with a full table, so the cost is
 * the product of their lengths.
 */
#include "NearestName.h"

#include <algorithm>
#include <cstddef>

namespace kivo::tool
{
namespace
{
/** Optimal string alignment distance: insertions, deletions, substitutions and swaps of neighbours. */
std::size_t editDistance (std::string_view a, std::string_view b)
{
    // Cell (i, j) holds the distance between the first i letters of a and the first j of b.
    std::vector<std::vector<std::size_t>> d (a.size() + 1, std::vector<std::size_t> (b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j)
        {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min ({ d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost });
            // A swap of neighbours costs one: "ptach" against "patch" scores 1, not 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min (d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}
} // namespace

std::string nearestName (std::string_view word, const std::vector<std::string>& candidates)
{
    // A third of the word, but at least one: 5 letters allow 1 edit, 7 ("--ptach") allow 2.
    const std::size_t allowed = std::max<std::size_t> (1, word.size() / 3);
    std::string best;
    // Starting one past the limit takes only candidates within it; the strict comparison keeps the
    // first of equally near ones, and no candidates leaves the result empty.
    std::size_t bestDistance = allowed + 1;
    for (const auto& candidate : candidates)
        if (const auto distance = editDistance (word, candidate); distance < bestDistance)
        {
            best = candidate;
            bestDistance = distance;
        }
    return best;
}

} // namespace kivo::tool
