/*
 * Builds a four-bar drum groove deterministically from a seed. `generateGrooveSeeded` seeds one
 * `Rng`, draws the swing, and hands the same stream to one of four style routines. Each routine
 * appends hits bar by bar in its own fixed draw order. A final stable sort by step keeps hits on
 * the same step in the order they were appended. Because the swing draw comes first and the style
 * routine continues the stream, reordering any draw, or adding one, changes every groove that
 * follows from a stored seed.
 */
#include "Groove.h"

#include "DrumVoices.h"
#include "seed/Rng.h"

#include <algorithm>
#include <array>
#include <span>

namespace kivo
{
namespace
{

// Draw orders are permanent: saved projects regenerate the groove from the stored code and style.

constexpr int bars = 4;
// A hit's step is bar offset plus position: bar 2, position 4 gives 16 × 2 + 4 = 36.
constexpr int barSteps = 16;
constexpr std::array<int, 4> quarterPositions { 0, 4, 8, 12 };
constexpr std::array<int, 4> offbeatPositions { 2, 6, 10, 14 };

// Holds up to two step positions, of which only the first `size` are played. In `{ { 6, 0 }, 1 }`
// the 0 is padding, so only step 6 sounds.
struct Row
{
    std::array<int, 2> positions {};
    int size = 0;

    std::span<const int> items() const { return { positions.data(), (std::size_t) size }; }
};

constexpr std::array<Row, 4> dubRims { { { { 3, 11 }, 2 }, { { 7, 10 }, 2 }, { { 6, 0 }, 1 }, { { 3, 14 }, 2 } } };
constexpr std::array<Row, 4> deepRims { { { { 3, 11 }, 2 }, { { 7, 15 }, 2 }, { { 6, 13 }, 2 }, { { 3, 10 }, 2 } } };
constexpr std::array<Row, 4> deepCongas { { { { 10, 0 }, 1 }, { { 7, 0 }, 1 }, { { 14, 0 }, 1 }, { { 11, 15 }, 2 } } };

// Appends without ordering; the sort in `generateGrooveSeeded` puts the hits in step order
// afterwards.
void hit (DrumPattern& p, int step, int voice, int velocity) { p.hits.push_back ({ step, voice, velocity }); }

void deep (DrumPattern& p, Rng& r)
{
    // These five draws are taken once per groove, before any per-bar draw, so they hold for all
    // four bars.
    const double clapRoll = r.uniform();
    const double openRoll = r.uniform();
    const float density = r.range (0.55f, 0.95f);
    const Row& rimRow = deepRims[(std::size_t) r.below (4)];
    const Row& congaRow = deepCongas[(std::size_t) r.below (4)];

    for (int bar = 0; bar < bars; ++bar)
    {
        const int o = barSteps * bar;
        for (const int q : quarterPositions)
            hit (p, o + q, kickVoice, 122);
        for (const int q : offbeatPositions)
        {
            // Thanks to the short-circuit `&&`, `r.chance` is drawn only when `openRoll` < 0.6, so
            // the number of draws taken here depends on that roll.
            const int voice = openRoll < 0.6 && r.chance (0.5) ? openHatVoice : hatVoice;
            hit (p, o + q, voice, 84 + r.below (15));
        }
        for (int q = 0; q < barSteps; ++q)
            if (r.chance ((double) density))
                hit (p, o + q, shakerVoice, (q % 4 == 2 ? 70 : 44) + r.below (17));
        if (clapRoll < 0.55)
        {
            hit (p, o + 4, clapVoice, 98);
            hit (p, o + 12, clapVoice, 100);
        }
        for (const int q : rimRow.items())
            if (r.chance (0.8))
                hit (p, o + q, rimVoice, 66 + r.below (17));
        // Congas play only in the second and fourth bars.
        if (bar % 2 == 1)
            for (const int q : congaRow.items())
                hit (p, o + q, congaLowVoice, 76 + r.below (17));
        // A fill on steps 14 and 15 of the last bar, drawn only in that bar.
        if (bar == bars - 1 && r.chance (0.6))
        {
            hit (p, o + 14, djembeVoice, 96);
            hit (p, o + 15, congaHighVoice, 80);
        }
    }
}

void dub (DrumPattern& p, Rng& r)
{
    // The rim row is drawn before the clap roll; both are fixed for the whole groove.
    const Row& rimRow = dubRims[(std::size_t) r.below (4)];
    const double clapRoll = r.uniform();

    for (int bar = 0; bar < bars; ++bar)
    {
        const int o = barSteps * bar;
        for (const int q : quarterPositions)
            hit (p, o + q, kickVoice, 118);
        for (const int q : offbeatPositions)
            hit (p, o + q, hatVoice, 64 + r.below (15));
        // Shaker candidates are only the even steps, eight per bar.
        for (int q = 0; q < barSteps; q += 2)
            if (r.chance (0.5))
                hit (p, o + q, shakerVoice, 38 + r.below (13));
        for (const int q : rimRow.items())
            hit (p, o + q, rimVoice, 62 + r.below (17));
        // The clap falls only on step 12 of the second and fourth bars, and only when `clapRoll` <
        // 0.35.
        if (bar % 2 == 1 && clapRoll < 0.35)
            hit (p, o + 12, clapVoice, 84);
    }
}

void hypnotic (DrumPattern& p, Rng& r)
{
    const bool shortCycles = r.chance (0.6);
    const int cycleA = shortCycles ? 3 : 5;
    const int cycleB = shortCycles ? 5 : 7;
    const double clapRoll = r.uniform();

    // The conga and the rim repeat every cycleA and cycleB steps, across the bar lines.
    int a = 0, c = 0;
    // Runs over all 64 steps as one sequence rather than bar by bar, so the odd-length cycles keep
    // going across bar lines.
    for (int i = 0; i < bars * barSteps; ++i)
    {
        if (i % 4 == 0)
            hit (p, i, kickVoice, 122);
        // A hat on every step, accented on the off-beat eighths (i % 4 == 2).
        hit (p, i, hatVoice, (i % 4 == 2 ? 90 : 52) + r.below (13));
        if (i % 4 == 2 && r.chance (0.35))
            hit (p, i, openHatVoice, 80);
        // `a` counts 0 … cycleA − 1, so with cycleA = 3 the conga lands on steps 1, 4, 7, ….
        if (a == 1)
            hit (p, i, congaLowVoice, 70 + r.below (17));
        // With cycleB = 5 the rim lands on steps 3, 8, 13, …; with 7 it lands on steps 3, 10, 17,
        // ….
        if (c == 3)
            hit (p, i, rimVoice, 62 + r.below (17));
        if (clapRoll < 0.4 && i % 8 == 4)
            hit (p, i, clapVoice, 76);
        if (r.chance (0.5))
            hit (p, i, shakerVoice, 42 + r.below (13));
        a = (a + 1) % cycleA;
        c = (c + 1) % cycleB;
    }
}

void raw (DrumPattern& p, Rng& r)
{
    const double clapRoll = r.uniform();
    const double ghostRoll = r.uniform();
    // Two conga rhythms drawn once and reused in every bar. Quarter-note steps are skipped, and a
    // list with fewer than two steps falls back to a fixed one.
    std::vector<int> listA, listB;
    for (int q = 0; q < barSteps; ++q)
    {
        if (q % 4 == 0)
            continue;
        if (r.chance (0.32))
            listA.push_back (q);
        if (r.chance (0.28))
            listB.push_back (q);
    }
    if (listA.size() < 2)
        listA = { 3, 7, 14 };
    if (listB.size() < 2)
        listB = { 6, 10, 15 };
    const int period = r.chance (0.5) ? 3 : 5;

    for (int bar = 0; bar < bars; ++bar)
    {
        const int o = barSteps * bar;
        for (const int q : quarterPositions)
            hit (p, o + q, kickVoice, 124);
        for (const int q : offbeatPositions)
        {
            const int voice = r.chance (0.55) ? openHatVoice : hatVoice;
            hit (p, o + q, voice, 88 + r.below (15));
        }
        for (int q = 0; q < barSteps; ++q)
            hit (p, o + q, shakerVoice, (q % 4 == 2 ? 82 : q % 2 == 1 ? 58 : 38) + r.below (17));
        if (clapRoll < 0.7)
        {
            hit (p, o + 4, clapVoice, 104);
            hit (p, o + 12, clapVoice, 106);
        }
        if (bar % 2 == 1 && ghostRoll < 0.4)
            hit (p, o + 15, clapVoice, 58);

        // Even bars play `listA` and odd bars play `listB`; the drum alternates low and high by
        // position in the list.
        const auto& congas = bar % 2 == 0 ? listA : listB;
        for (std::size_t j = 0; j < congas.size(); ++j)
            hit (p, o + congas[j], j % 2 == 0 ? congaLowVoice : congaHighVoice, 72 + r.below (21));

        for (int q = 0; q < barSteps; ++q)
            if ((o + q) % period == 2 && r.chance (0.8))
                hit (p, o + q, rimVoice, 50 + r.below (23));

        if (bar == bars - 1)
        {
            hit (p, o + 13, djembeVoice, 100);
            hit (p, o + 14, congaLowVoice, 92);
            hit (p, o + 15, congaHighVoice, 88);
        }
    }
}

} // namespace

std::uint64_t grooveSeed (const UserKey& key, std::string_view code)
{
    return combine (key.hash ("groove"), hashName (code));
}

DrumPattern generateGrooveSeeded (std::uint64_t seed, int style)
{
    Rng r (seed);
    DrumPattern p;
    p.bars = bars;

    // The swing is drawn before the style's own draws, and each style has its own swing range.
    // Raw's range of 0.56 … 0.61 is the only one that never plays straight.
    switch (style)
    {
        case 1:
            p.swing = r.range (0.5f, 0.52f);
            dub (p, r);
            break;
        case 2:
            p.swing = r.range (0.5f, 0.53f);
            hypnotic (p, r);
            break;
        case 3:
            p.swing = r.range (0.56f, 0.61f);
            raw (p, r);
            break;
        default:
            p.swing = r.range (0.5f, 0.53f);
            deep (p, r);
            break;
    }

    // A stable sort keeps each step's hits in the order the style appended them.
    std::stable_sort (p.hits.begin(), p.hits.end(), [] (const DrumHit& x, const DrumHit& y) { return x.step < y.step; });
    return p;
}

DrumPattern generateGroove (const UserKey& key, std::string_view code, int style)
{
    return generateGrooveSeeded (grooveSeed (key, code), style);
}

} // namespace kivo
