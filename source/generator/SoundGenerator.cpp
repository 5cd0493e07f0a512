/*
 * Builds one user's sounds by a seeded search. The code seeds a base stream, and the category is
 * resolved from that stream. Each attempt then forks a patch from it, renders the patch at 48 kHz,
 * checks it against its category's window and levels it. During the first 30 attempts a patch is
 * also rejected when it is too close to the recent history. After 40 attempts fail, a simplified
 * fallback is levelled when possible and returned; history is changed only through `addToHistory`
 * and `remember`.
 */
#include "SoundGenerator.h"

#include "SoundAnalysis.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kivo
{

namespace
{
    constexpr float analysisRate = 48000.0f;

    /** What a category's sound must satisfy to be offered, and the loudness it is levelled to. */
    struct Acceptance
    {
        double centroidLo, centroidHi; // Hz, exclusive
        float longestDecay;            // seconds; 0 for no limit
        float loudnessTarget;
    };

    // Indexed by category; `acceptable` clamps the index to 0..3.
    constexpr std::array<Acceptance, 4> acceptance {{
        { 200.0, 2600.0, 1.4f, 0.06f }, // Stab
        { 45.0, 700.0, 1.2f, 0.1f },    // Bass
        { 220.0, 3400.0, 0.0f, 0.1f },  // Sequence
        { 140.0, 2400.0, 0.0f, 0.06f }, // Atmos
    }};

    constexpr float minimumLevel = 1e-4f;
    constexpr float minimumOutGain = 0.05f;
    constexpr float maximumOutGain = 10.0f;
    constexpr float similarDistance = 0.3f;

    // Rows are styles and columns are categories in the same order as `acceptance`; Hypnotic, for
    // example, picks a sequence with weight 5 out of a total of 11.
    constexpr std::array<std::array<float, 4>, 4> categoryWeightsByStyle {{
        { 4.0f, 2.0f, 3.0f, 3.0f }, // Deep
        { 5.0f, 2.0f, 2.0f, 3.0f }, // Dub
        { 2.0f, 2.0f, 5.0f, 2.0f }, // Hypnotic
        { 3.0f, 3.0f, 4.0f, 1.0f }, // Raw
    }};

    int clampStyle (int style) { return std::clamp (style, 0, 3); }
}

SoundGenerator::SoundGenerator (const UserKey& userKey)
    : key (userKey), dna (UserDna::fromKey (userKey))
{
}

bool SoundGenerator::acceptable (Patch& patch) const
{
    AnalysisTables tables;
    return acceptable (patch, tables);
}

bool SoundGenerator::acceptable (Patch& patch, AnalysisTables& tables) const
{
    const auto f = analyze (patch, analysisRate, tables);
    if (! f.valid || f.level < minimumLevel)
        return false;

    const auto& rule = acceptance[(std::size_t) std::clamp (patch.category, 0, 3)];
    const double centroid = std::exp2 ((double) f.logCentroid);
    if (! (centroid > rule.centroidLo && centroid < rule.centroidHi))
        return false;

    // Only stab and bass have a decay limit, of 1.4 s and 1.2 s.
    if (rule.longestDecay > 0.0f && f.decayTime > rule.longestDecay)
        return false;

    // A stab measured at level 0.03 gets a gain of 0.06 / 0.03 = 2; one measured at 0.002 would
    // need 30 and is clamped to 10.
    patch.outGain = std::clamp (rule.loudnessTarget / f.level, minimumOutGain, maximumOutGain);
    return true;
}

bool SoundGenerator::tooSimilar (const SoundFeatures& features) const
{
    return std::any_of (history.begin(), history.end(),
                        [&features] (const SoundFeatures& h) { return h.distance (features) < similarDistance; });
}

void SoundGenerator::addToHistory (const SoundFeatures& features)
{
    history.push_back (features);
    // After this the history holds at most 128 entries, and the oldest is dropped first.
    if (history.size() > maxHistory)
        history.pop_front();
}

void SoundGenerator::remember (const Patch& patch)
{
    addToHistory (analyze (patch, analysisRate));
}

Rng SoundGenerator::generateStream (std::string_view code) const
{
    return Rng (combine (key.hash ("sound"), hashName (code)));
}

int SoundGenerator::drawStyle (std::string_view code) const
{
    // This uses a stream of its own, so drawing the style takes no draw from the sound stream.
    Rng rng (combine (key.hash ("style"), hashName (code)));
    return rng.below ((int) categoryWeightsByStyle.size());
}

int SoundGenerator::resolveCategory (Rng& base, int category, int style)
{
    if (category >= 0 && category <= 3)
        return category;
    // This is the only draw taken from `base` before the attempts, and it happens only when the
    // category is left to chance.
    return base.pickWeighted (categoryWeightsByStyle[(std::size_t) clampStyle (style)]);
}

Patch SoundGenerator::drawAttempt (Rng& base, std::string_view code, int category, int style, unsigned characterMask) const
{
    auto rng = base.fork ("attempt");
    auto p = randomPatch (rng, category, style, characterMask);
    p.code = std::string (code);
    return p;
}

Patch SoundGenerator::drawFallback (Rng& base, std::string_view code, int category, int style, unsigned characterMask) const
{
    // The additive shape with oscillator B off almost always sounds; it is the last resort.
    auto rng = base.fork ("fallback");
    auto p = randomPatch (rng, category, style, characterMask);
    p.code = std::string (code);
    // Overrides the drawn oscillator A shape and silences oscillator B; the rest of the patch
    // stays as drawn.
    p.wa.tA = 2;
    p.wa.mix = 0.0f;
    p.oscBLevel = 0.0f;
    return p;
}

Patch SoundGenerator::candidate (std::string_view code, int category, int style, unsigned characterMask, int attempt) const
{
    auto base = generateStream (code);
    const int s = clampStyle (style);
    const int c = resolveCategory (base, category, s);

    // Each earlier attempt's fork moved the base stream on by exactly one draw.
    const int earlier = std::clamp (attempt, 0, numAttempts);
    for (int i = 0; i < earlier; ++i)
        base.next();

    return attempt < numAttempts ? drawAttempt (base, code, c, s, characterMask)
                                 : drawFallback (base, code, c, s, characterMask);
}

Patch SoundGenerator::generate (std::string_view code, int category, int style, unsigned characterMask) const
{
    auto base = generateStream (code);
    const int s = clampStyle (style);
    const int c = resolveCategory (base, category, s);

    for (int i = 0; i < numAttempts; ++i)
    {
        auto p = drawAttempt (base, code, c, s, characterMask);

        // Fresh tables for each attempt, shared by the acceptance render and the second
        // measurement after levelling, since both use the same wavetables.
        AnalysisTables tables;
        // A rejected attempt has still advanced `base`, so the next attempt draws a different
        // patch.
        if (! acceptable (p, tables))
            continue;

        // Late in the search any usable sound beats none, even a familiar one.
        if (i >= noveltyAttempts || history.empty())
            return p;

        // Measured again at its new level, which the output saturation can colour.
        if (! tooSimilar (analyze (p, analysisRate, tables)))
            return p;
    }

    auto p = drawFallback (base, code, c, s, characterMask);
    acceptable (p); // levels it when it can; otherwise it stays at unit gain
    return p;
}

} // namespace kivo
