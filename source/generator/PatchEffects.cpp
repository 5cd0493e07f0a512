/*
 * Draws the master effects chain: the order of drive, chorus and delay, then the settings of each,
 * and finally sets the delay and reverb mixes from a `space` amount without drawing. An effect's
 * mix range is drawn only when its chance hits, but its other settings are drawn whether or not it
 * is mixed in.
 */
#include "PatchEffects.h"

#include "Characters.h"
#include "seed/Draws.h"

#include <array>
#include <utility>

namespace kivo
{

namespace
{
constexpr std::array<float, 5> delayDivWeights { 1.0f, 4.0f, 1.0f, 4.0f, 0.3f };
} // namespace

void drawEffectOrder (Patch& p, Rng& rng)
{
    std::array<int, 3> order { driveEffect, chorusEffect, delayEffect };
    // The first swap moves a random entry of the three into the last place, and the second a
    // random one of the remaining two into the middle place. With draws of 0 and 0, {drive,
    // chorus, delay} becomes {delay, chorus, drive}, then {chorus, delay, drive}.
    std::swap (order[2], order[(std::size_t) rng.below (3)]);
    std::swap (order[1], order[(std::size_t) rng.below (2)]);
    p.fx = order;
}

void drawDrive (Patch& p, Rng& rng, int style, const UserDna& dna)
{
    p.driveType = rng.below (3);
    // Raw always uses 0.75; the other styles range from 0.3 at grit 0 to 0.6 at grit 1.
    const double driveChance = style == raw ? 0.75 : 0.3 + 0.3 * (double) dna.grit;
    if (rng.chance (driveChance))
        p.driveMix = style == raw ? rng.range (0.15f, 0.75f) : rng.range (0.15f, 0.6f);
    else
        p.driveMix = 0.0f;
    p.driveAmt = pullToward (rng.range (0.05f, 0.5f), 0.6f * dna.grit);
}

void drawChorus (Patch& p, Rng& rng, int category)
{
    // For atmos the short circuit skips the chance draw, so one fewer value is taken from the
    // stream.
    if (category == atmos || rng.chance (0.15))
        p.chorusMix = rng.range (0.1f, 0.4f);
    else
        p.chorusMix = 0.0f;
    p.chorusRate = rng.logRange (0.1f, 0.8f);
    p.chorusDepth = rng.range (0.3f, 1.0f);
}

void drawDelayReverbTape (Patch& p, Rng& rng, int style, const UserDna& dna)
{
    p.delayDiv = rng.pickWeighted (delayDivWeights);
    p.delayFb = style == dub ? rng.range (0.4f, 0.72f) : rng.range (0.4f, 0.6f);
    p.delayTone = rng.range (0.12f, 0.45f);
    p.revSize = rng.range (0.72f, 0.97f);
    p.revDamp = rng.range (0.4f, 0.85f);
    p.tapeDrive = 0.1f * dna.grit + rng.range (0.1f, 0.3f);
    p.tapeWow = (style == dub ? 0.25f : 0.0f) + rng.range (0.2f, 0.6f);
}

/** How much delay and reverb the category mixes in for a `space` of 0 … 1; bass stays dry. */
void mixSpace (Patch& p, int category, int style, float space)
{
    // For a dub sequence at space 0.5, delayMix is 0.1 + 0.09 + 0.12 = 0.31 and revMix is 0.075 +
    // 0.08 = 0.155.
    switch (category)
    {
        // Bass also clears the chorus mix drawn earlier and adds 0.1 of tape drive.
        case bass:
            p.delayMix = 0.0f;
            p.revMix = 0.0f;
            p.chorusMix = 0.0f;
            p.tapeDrive += 0.1f;
            break;
        case sequence:
            p.delayMix = (style == dub ? 0.1f : 0.0f) + space * (style == raw ? 0.1f : 0.18f) + (style == raw ? 0.05f : 0.12f);
            p.revMix = 0.15f * space + (style == raw ? 0.04f : 0.08f);
            break;
        case atmos:
            p.delayMix = 0.06f + 0.15f * space;
            p.revMix = 0.32f + 0.2f * space;
            break;
        default:
            p.delayMix = 0.15f * space + (style == dub ? 0.32f : style == raw ? 0.1f : 0.2f);
            p.revMix = 0.18f * space + (style == raw ? 0.08f : 0.15f);
            break;
    }
}

} // namespace kivo
