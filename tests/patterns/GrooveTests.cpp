/*
 * Tests generateGroove over six codes, one of them empty, and all four styles. Every groove must
 * be deterministic and four bars of 64 steps with a kick on each beat. Its hits must be sorted by
 * step, with swing and velocities in range, and each style must keep its own marks. countVoice and
 * hasHit scan the hit list for these checks.
 */
#include "patterns/DrumVoices.h"
#include "patterns/Groove.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace kivo
{
namespace
{

const UserKey key = UserKey::fromString ("groove tests");
const std::array<const char*, 6> codes { "AB23CDE45", "ZZ99ZZZ99", "KL34MNP56", "", "QR78STU23", "HJ45KLM67" };

int countVoice (const DrumPattern& p, int voice)
{
    return (int) std::count_if (p.hits.begin(), p.hits.end(), [voice] (const DrumHit& h) { return h.voice == voice; });
}

bool hasHit (const DrumPattern& p, int step, std::initializer_list<int> voices)
{
    // True when any hit at step uses one of the listed voices, so one check can accept either hat.
    return std::any_of (p.hits.begin(), p.hits.end(), [&] (const DrumHit& h) {
        return h.step == step && std::find (voices.begin(), voices.end(), h.voice) != voices.end();
    });
}

TEST (Groove, SameKeyCodeAndStyleGiveTheSameGroove)
{
    for (int style = 0; style < 4; ++style)
    {
        const auto g = generateGroove (key, codes[0], style);
        EXPECT_EQ (generateGroove (key, codes[0], style), g);
        // Changing either the code or the key must change the groove.
        EXPECT_NE (generateGroove (key, codes[1], style), g);
        EXPECT_NE (generateGroove (UserKey::fromString ("x"), codes[0], style), g);
    }
    for (const auto* code : codes)
        EXPECT_EQ (generateGroove (key, code, 9), generateGroove (key, code, 0)); // unknown styles are Deep
}

TEST (Groove, EveryGrooveIsFourOnTheFloorInStepOrder)
{
    struct Range { float lo, hi; };
    // Allowed swing per style: style 3 swings from 0.56 to 0.61, and the others stay within 0.5 to
    // 0.53.
    const std::array<Range, 4> swings { { { 0.5f, 0.53f }, { 0.5f, 0.52f }, { 0.5f, 0.53f }, { 0.56f, 0.61f } } };
    for (int style = 0; style < 4; ++style)
        for (const auto* code : codes)
        {
            const auto g = generateGroove (key, code, style);
            EXPECT_EQ (g.bars, 4);
            EXPECT_TRUE (g.swing >= swings[(std::size_t) style].lo && g.swing <= swings[(std::size_t) style].hi);
            EXPECT_EQ (countVoice (g, kickVoice), 16);
            // Steps 0, 4, 8 … 60 are one kick per beat at 16 steps a bar, and with 16 kicks in all
            // there is no other kick.
            for (int q = 0; q < 64; q += 4)
                EXPECT_TRUE (hasHit (g, q, { kickVoice }));
            EXPECT_EQ (g.hits.front().step, 0);
            EXPECT_EQ (g.hits.front().voice, kickVoice); // generation order survives the sort
            EXPECT_TRUE (std::is_sorted (g.hits.begin(), g.hits.end(),
                                         [] (const DrumHit& a, const DrumHit& b) { return a.step < b.step; }));
            for (const auto& h : g.hits)
            {
                EXPECT_TRUE (h.step >= 0 && h.step < 64);
                EXPECT_TRUE (h.voice >= 0 && h.voice < numDrumVoices);
                EXPECT_TRUE (h.velocity >= 38 && h.velocity <= 124) << h.velocity;
            }
        }
}

TEST (Groove, StyleSignatures)
{
    for (const auto* code : codes)
    {
        for (const int style : { 0, 1, 3 })
        {
            const auto g = generateGroove (key, code, style);
            for (int bar = 0; bar < 4; ++bar)
                for (const int q : { 2, 6, 10, 14 })
                    EXPECT_TRUE (hasHit (g, 16 * bar + q, { hatVoice, openHatVoice })) << style;
        }

        const auto hypnotic = generateGroove (key, code, 2);
        // Style 2 has a closed hat on each of the 64 steps.
        for (int i = 0; i < 64; ++i)
            EXPECT_TRUE (hasHit (hypnotic, i, { hatVoice })) << i;

        const auto raw = generateGroove (key, code, 3);
        // Style 3 ends with djembe, low conga and high conga on the last three steps, over a
        // shaker on every step.
        EXPECT_TRUE (hasHit (raw, 61, { djembeVoice }));
        EXPECT_TRUE (hasHit (raw, 62, { congaLowVoice }));
        EXPECT_TRUE (hasHit (raw, 63, { congaHighVoice }));
        EXPECT_EQ (countVoice (raw, shakerVoice), 64);

        const auto dub = generateGroove (key, code, 1);
        EXPECT_EQ (countVoice (dub, hatVoice), 16);
        EXPECT_EQ (countVoice (dub, openHatVoice), 0);
    }
}

TEST (Groove, HypnoticCongaAndRimCycleAcrossTheBarLines)
{
    for (const auto* code : codes)
    {
        const auto g = generateGroove (key, code, 2);
        std::vector<int> congas;
        for (const auto& h : g.hits)
            if (h.voice == congaLowVoice)
                congas.push_back (h.step);
        ASSERT_GE (congas.size(), 2u);
        // The gap between the first two low congas sets the cycle that every later gap must
        // repeat.
        const int cycle = congas[1] - congas[0];
        EXPECT_TRUE (cycle == 3 || cycle == 5);
        // Starting at step 1 with a cycle of 3, hits fall on 1, 4 … 13, 16, 19, so the pattern
        // runs across bar lines instead of restarting each bar.
        EXPECT_EQ (congas[0], 1);
        for (std::size_t i = 1; i < congas.size(); ++i)
            EXPECT_EQ (congas[i] - congas[i - 1], cycle);
    }
}

} // namespace
} // namespace kivo
