/*
 * Builds a four-bar techno loop from a seed. generateTechnoMelody seeds one Rng and draws scale,
 * key and tempo. It then passes the Melody and the same Rng to one part builder picked by
 * category: stab chords, a bass line, one of three sequence figures, or held pads. Each builder
 * appends Notes as start step, length in steps, MIDI pitch and velocity, and reads the scale from
 * m.scale. The notes are sorted by start at the end. Adding, removing or reordering any draw
 * shifts everything drawn after it.
 */
#include "TechnoMelody.h"

#include "Scales.h"
#include "seed/Rng.h"

#include <algorithm>
#include <span>

namespace kivo
{
namespace
{

// Every draw below happens in a fixed order: the melody saved with a sound must regenerate identically.

constexpr int numBars = 4;
// The longest row below, the first bass raw rhythm, has exactly 12 values.
constexpr int maxRowLength = 12;

/** One row of a rhythm or chord table: step positions in a bar, or scale degrees. */
struct Row
{
    // Slots past size stay zero; items() exposes only the first size values.
    std::array<int, maxRowLength> values {};
    int size = 0;

    std::span<const int> items() const { return { values.data(), (std::size_t) size }; }
};

// Builds a Row at compile time; more than maxRowLength values fails the static_assert.
template <typename... Values>
constexpr Row row (Values... values)
{
    static_assert (sizeof...(values) <= maxRowLength);
    return { { values... }, (int) sizeof...(values) };
}

// Rhythm rows hold step positions within one bar and are replayed in each of the four bars.
constexpr std::array stabDubRhythms { row (2), row (3, 10), row (2, 10), row (6), row (3) };
constexpr std::array stabRawRhythms { row (3, 6, 11), row (1, 7, 10, 13), row (3, 9, 14), row (2, 5, 11, 15), row (6, 13) };
constexpr std::array stabRhythms { row (2, 10), row (3, 10), row (2, 6, 10, 14), row (0, 6, 12), row (3, 11), row (2, 7, 12) };

constexpr std::array bassDubRhythms { row (2, 10), row (3, 6, 11), row (2, 6, 10, 14) };
constexpr std::array bassRawRhythms { row (1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15), row (2, 3, 6, 7, 10, 11, 14, 15),
                                      row (1, 3, 6, 9, 11, 14), row (2, 3, 5, 6, 10, 11, 13, 14) };
constexpr std::array bassRhythms { row (2, 6, 10, 14), row (1, 2, 5, 6, 9, 10, 13, 14), row (2, 3, 6, 7, 10, 11, 14, 15),
                                   row (1, 3, 5, 7, 9, 11, 13, 15), row (2, 6, 7, 10, 14, 15) };

// Chord rows are scale degrees above the root; degrees from 7 upwards land in the next octave
// through degreeSemitones.
constexpr std::array stabChords { row (0, 2, 4, 6), row (0, 4, 6, 8), row (0, 2, 6, 10), row (0, 4, 6, 9) };
constexpr std::array atmosChords { row (0, 2, 4, 6), row (0, 4, 6, 9), row (0, 2, 4, 8) };

// Scale preference per style (natural minor, dorian, phrygian).
constexpr std::array<float, numScales> deepScaleWeights { 4.0f, 4.0f, 2.0f };
constexpr std::array<float, numScales> dubScaleWeights { 3.0f, 5.0f, 1.0f };
constexpr std::array<float, numScales> hypnoticScaleWeights { 4.0f, 2.0f, 3.0f };
constexpr std::array<float, numScales> rawScaleWeights { 4.0f, 1.0f, 5.0f };

// Indexed by pitch class in keyNames order, C to B.
constexpr std::array<float, 12> keyWeights { 1.2f, 1.0f, 1.0f, 1.0f, 1.1f, 1.3f, 1.0f, 1.2f, 1.0f, 1.3f, 1.0f, 1.0f };
// Indexes the three-pitch pool built in addSequence and favours the first pool entry, one octave
// above the root.
constexpr std::array<float, 3> sequencePoolWeights { 5.0f, 2.0f, 1.0f };
constexpr std::array<float, 3> rawAnswerPoolWeights { 2.0f, 2.0f, 3.0f };

// Style codes as passed to generateTechnoMelody.
enum StyleCode : int { deepStyle = 0, dubStyle = 1, hypnoticStyle = 2, rawStyle = 3 };

// Any value outside 1..3 falls back to deep; for example, -1 or 7 becomes 0.
int styleOf (int style) { return style >= dubStyle && style <= rawStyle ? style : deepStyle; }

// Uses one rng.below(N) draw as the row index.
template <std::size_t N>
const Row& pickRow (Rng& rng, const std::array<Row, N>& table) { return table[(std::size_t) rng.below ((int) N)]; }

int clampMidi (int x) { return std::clamp (x, 0, 127); }

// Rounds toward negative infinity, where / would truncate: -1 gives -1, -7 gives -1 and -8 gives
// -2, so negative degrees fall into the octave below.
int floorDiv7 (int g) { return g >= 0 ? g / numScaleDegrees : -((-g + numScaleDegrees - 1) / numScaleDegrees); }

/** A scale degree (any integer, 7 and above in the next octave) as semitones above the root. */
int degreeSemitones (int scale, int g)
{
    // In natural minor, g = 9 gives octave 1 and index 2, so 12 + 3 = 15. g = -2 gives octave -1
    // and index 5, so -12 + 8 = -4.
    const int octave = floorDiv7 (g);
    return 12 * octave + scaleSteps[(std::size_t) scale][(std::size_t) (g - numScaleDegrees * octave)];
}

// Plays one drawn chord, an octave above rootNote, at every step of one style-specific rhythm in
// all four bars. Each hit may be dropped.
void addStab (Melody& m, Rng& rng, int style, int rootNote)
{
    const Row& chord = pickRow (rng, stabChords);
    const Row& rhythm = style == dubStyle ? pickRow (rng, stabDubRhythms)
                      : style == rawStyle ? pickRow (rng, stabRawRhythms)
                                          : pickRow (rng, stabRhythms);

    int shift = 0;
    // Dub moves the third bar less often. When the move happens, it is +5 or -2 degrees for every
    // chord note.
    if (rng.chance (style == dubStyle ? 0.25 : 0.45))
        shift = rng.chance (0.5) ? 5 : -2;

    for (int b = 0; b < numBars; ++b)
        for (const int s : rhythm.items())
        {
            // This draw is made for every hit, so a skipped hit still consumes it.
            if (rng.chance (0.12))
                continue;

            // One offset per hit gives its chord notes a common base. With v = 10 on step 2,
            // degree 6 gets 78 + 10 + 6 − 8 = 86.
            const int v = rng.below (19);
            for (const int d : chord.items())
            {
                // Drawn per note, so one chord can mix one-step and two-step notes.
                const int length = rng.chance (0.7) ? 1 : 2;
                const int g = d + (b == 2 ? shift : 0);
                const int pitch = clampMidi (rootNote + 12 + degreeSemitones (m.scale, g));
                const int velocity = std::clamp (78 + v + (s % 4 == 2 ? 6 : 0) - (d >= 5 ? 8 : 0), 1, 127);
                m.notes.push_back ({ stepsPerBar * b + s, length, pitch, velocity });
            }
        }
}

// Repeats one rhythm in all four bars, normally an octave below rootNote. One drawn slot can sit
// at rootNote in every bar, and a fill can change the last two slots of the final bar.
void addBass (Melody& m, Rng& rng, int style, int rootNote)
{
    const Row& rhythm = style == dubStyle ? pickRow (rng, bassDubRhythms)
                      : style == rawStyle ? pickRow (rng, bassRawRhythms)
                                          : pickRow (rng, bassRhythms);
    const int n = rhythm.size;
    // -1 means no raised slot; it never matches j, which starts at 0.
    const int up = rng.chance (0.5) ? rng.below (n) : -1;
    const bool fill = rng.chance (0.4);
    const auto& steps = scaleSteps[(std::size_t) m.scale];

    for (int b = 0; b < numBars; ++b)
        for (int j = 0; j < n; ++j)
        {
            const int s = rhythm.values[(std::size_t) j];
            int pitch = j == up ? rootNote : rootNote - 12;
            // j + 2 >= n selects the last two slots. They take scale step 4 or step 6 above the
            // low root, drawn separately for each note.
            if (b == numBars - 1 && fill && j + 2 >= n)
                pitch = rootNote - 12 + (rng.chance (0.5) ? steps[4] : steps[6]);

            // Steps with s % 4 == 2 start 8 higher, at 102 instead of 94, before the random
            // offset.
            const int velocity = (s % 4 == 2 ? 102 : 94) + rng.below (13);
            m.notes.push_back ({ stepsPerBar * b + s, 1, clampMidi (pitch), velocity });
        }
}

// Draws two step lists. List a is the call, played in bars 0 and 2; list b is the answer, played
// in bars 1 and 3. Every step has its own odds, and on-beat steps are less likely in both lists.
void addRawSequence (Melody& m, Rng& rng, const std::array<int, 3>& pool)
{
    std::vector<int> a, b;
    for (int i = 0; i < stepsPerBar; ++i)
    {
        if (rng.chance (i % 4 == 0 ? 0.25 : (i % 2 == 1 ? 0.5 : 0.4)))
            a.push_back (i);
        if (rng.chance (i % 4 == 0 ? 0.15 : 0.35))
            b.push_back (i);
    }
    // A call of fewer than three steps, or an empty answer, is replaced by a fixed figure so every
    // bar has notes.
    if (a.size() < 3)
        a = { 3, 6, 11 };
    if (b.empty())
        b = { 2, 14 };

    for (int bar = 0; bar < numBars; ++bar)
    {
        const bool answer = bar % 2 == 1;
        const auto& list = answer ? b : a;
        for (std::size_t j = 0; j < list.size(); ++j)
        {
            const int s = list[j];
            // Call notes use the root entry, except every third note, which uses pool entry 1.
            // Answer notes draw their entry by weight, leaning toward entry 2.
            const int k = answer ? rng.pickWeighted (rawAnswerPoolWeights) : (j % 3 == 2 ? 1 : 0);
            // Bar 3 is odd, so it plays list b, and j + 1 == b.size() marks its final note, which
            // drops an octave.
            const int drop = bar == numBars - 1 && j + 1 == b.size() ? -12 : 0;
            const int velocity = (s % 4 == 3 ? 94 : 76) + rng.below (17);
            m.notes.push_back ({ stepsPerBar * bar + s, 1, clampMidi (pool[(std::size_t) k] + drop), velocity });
        }
    }
}

// Repeats a cell of 3 or 5 slots across all 64 steps without restarting at bar lines. Each slot is
// a pool index or -1 for a rest, so the figure meets the four-step accent grid at shifting
// positions.
void addHypnoticSequence (Melody& m, Rng& rng, const std::array<int, 3>& pool)
{
    const int cellLength = rng.chance (0.6) ? 3 : 5;
    std::array<int, 5> cell {};
    for (int c = 0; c < cellLength; ++c)
        cell[(std::size_t) c] = rng.chance (0.75) ? rng.pickWeighted (sequencePoolWeights) : -1;
    if (cell[0] < 0)
        cell[0] = 0; // the figure always starts on the downbeat

    int c = 0;
    for (int i = 0; i < numBars * stepsPerBar; ++i)
    {
        if (const int k = cell[(std::size_t) c]; k >= 0)
        {
            // On-beat steps start 16 higher than the rest, and the first slot of the cell adds 8
            // more.
            const int velocity = (i % 4 == 0 ? 87 : 71) + (c == 0 ? 8 : 0) + rng.below (11);
            m.notes.push_back ({ i, 1, clampMidi (pool[(std::size_t) k]), velocity });
        }
        c = (c + 1) % cellLength;
    }
}

// Draws one bar of gates and pool indices and replays it in every bar. The last four steps of the
// final bar can flip.
void addGatedSequence (Melody& m, Rng& rng, int style, const std::array<int, 3>& pool)
{
    const double p = style == dubStyle ? 0.32 : 0.52;
    std::array<bool, stepsPerBar> gate {};
    std::array<int, stepsPerBar> degree {};
    for (std::size_t i = 0; i < (std::size_t) stepsPerBar; ++i)
    {
        // Even steps get p + 0.05 and odd steps p − 0.1: 0.37 and 0.22 for dub, 0.57 and 0.42
        // otherwise. A pool index is drawn for every step, gated or not.
        gate[i] = rng.chance (i % 2 == 0 ? p + 0.05 : p - 0.1);
        degree[i] = rng.pickWeighted (sequencePoolWeights);
    }
    // Forcing step 0 on gives every bar a downbeat note, except where the last bar later flips it.
    gate[0] = true;

    for (int b = 0; b < numBars; ++b)
        for (int i = 0; i < stepsPerBar; ++i)
        {
            bool on = gate[(std::size_t) i];
            if (b == numBars - 1 && i >= 12)
                on = on != rng.chance (0.3);
            if (! on)
                continue;

            const int velocity = (i % 4 == 0 ? 90 : 72) + (i % 4 == 3 ? 8 : 0) + rng.below (13);
            m.notes.push_back ({ stepsPerBar * b + i, 1, clampMidi (pool[(std::size_t) degree[(std::size_t) i]]), velocity });
        }
}

void addSequence (Melody& m, Rng& rng, int style, int rootNote)
{
    // With rootNote 48 in natural minor, p0 is 60, p1 is 72 or 67, and p2 is 63 or 70.
    const auto& steps = scaleSteps[(std::size_t) m.scale];
    const int p0 = rootNote + 12;
    const int p1 = rng.chance (0.5) ? p0 + 12 + steps[0] : p0 + steps[4];
    const int p2 = rng.chance (0.5) ? p0 + steps[2] : p0 + steps[6];
    const std::array<int, 3> pool { p0, p1, p2 };

    if (style == rawStyle)
        addRawSequence (m, rng, pool);
    else if (style == hypnoticStyle)
        addHypnoticSequence (m, rng, pool);
    else
        addGatedSequence (m, rng, style, pool);
}

// Holds one chord from step 0. At 2·stepsPerBar it holds the same chord again, moved up 3 or 5
// scale degrees; for example, degrees 0, 2, 4, 6 shifted by 5 become 5, 7, 9, 11.
void addAtmos (Melody& m, Rng& rng, int rootNote)
{
    const int shift = rng.chance (0.5) ? 5 : 3;
    const Row& chord = pickRow (rng, atmosChords);
    constexpr int heldLength = 31; // just under two bars

    for (const int d : chord.items())
        m.notes.push_back ({ 0, heldLength, clampMidi (rootNote + 12 + degreeSemitones (m.scale, d)), 64 + rng.below (13) });
    for (const int d : chord.items())
        m.notes.push_back ({ 2 * stepsPerBar, heldLength, clampMidi (rootNote + 12 + degreeSemitones (m.scale, d + shift)),
                             64 + rng.below (13) });
}

} // namespace

std::uint64_t melodySeed (const UserKey& key, std::string_view code, std::uint64_t counter)
{
    return combine (combine (key.hash ("melody"), hashName (code)), counter);
}

Melody generateTechnoMelody (std::uint64_t seed, int category, int style, int key, int scale, float bpm)
{
    Rng rng (seed);
    style = styleOf (style);
    Melody m;

    const auto& scaleWeights = style == dubStyle ? dubScaleWeights
                             : style == hypnoticStyle ? hypnoticScaleWeights
                             : style == rawStyle ? rawScaleWeights
                                                 : deepScaleWeights;
    const int drawnScale = rng.pickWeighted (scaleWeights); // drawn even when fixed, so later draws stay put
    // Only a scale of 0..2 is taken as given; anything else uses the drawn one.
    m.scale = scale >= 0 && scale < numScales ? scale : drawnScale;
    m.scaleName = std::string (scaleNames[(std::size_t) m.scale]);

    // A non-negative key is reduced to a pitch class, so 14 gives D. The key is drawn only when
    // none is given, so a fixed key shifts every later draw.
    m.root = key < 0 ? rng.pickWeighted (keyWeights) : key % 12;

    // Tempo is drawn even when bpm is supplied, which keeps the part draws unchanged.
    const int tempo = style == dubStyle ? 118 + rng.below (7)
                    : style == hypnoticStyle ? 126 + rng.below (7)
                    : style == rawStyle ? 141 + rng.below (7)
                                        : 122 + rng.below (5);
    m.bpm = bpm > 0.0f ? bpm : (float) tempo;
    m.bars = numBars;

    // Keys from F# up sit an octave lower so every key lands in the same register.
    const int rootNote = m.root <= 5 ? m.root + 48 : m.root + 36;

    // Any category other than 0..2 gives atmos.
    switch (category)
    {
        case 0: addStab (m, rng, style, rootNote); break;
        case 1: addBass (m, rng, style, rootNote); break;
        case 2: addSequence (m, rng, style, rootNote); break;
        default: addAtmos (m, rng, rootNote); break;
    }

    // A stable sort keeps notes with the same start in insertion order, for example a chord's
    // notes in chord order.
    std::stable_sort (m.notes.begin(), m.notes.end(), [] (const Note& a, const Note& b) { return a.start < b.start; });
    return m;
}

} // namespace kivo
