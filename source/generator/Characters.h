#pragma once

#include "engine/Patch.h"
#include "seed/Rng.h"
#include "seed/UserKey.h"

#include <array>

namespace kivo
{

/** A character is one extra synthesis colour layered on the subtractive core of a generated patch. */
namespace character
{
    enum : int { clasico = 0, fm, plegado, ring, resonador, vocal, golpeTono, grano };
}

constexpr int numCharacters = 8;

using CharacterWeights = std::array<float, numCharacters>;

/** Base weights of the category with the style's overrides; category and style must be 0..3. */
CharacterWeights characterWeights (int category, int style);

/** The user's per-category leaning: weight k (1..7) scaled by its own draw in [0.5, 1.6]. Draws
    from a stream of its own, never from the patch stream. */
void applyCharacterAffinity (CharacterWeights& weights, const UserKey& key, int category);

/** Bit k (1..7) removes character k; any non-zero mask also makes clasico rarer. */
void applyCharacterMask (CharacterWeights& weights, unsigned mask);

/** Writes character `c` into the patch at strength 1 or 0.5, drawing from `rng`. Reads the
    patch's `category` (and `lfoRate` for vocal). */
void applyCharacter (Patch& patch, Rng& rng, int c, float strength);

/** Chooses one character for the patch, sometimes a second at half strength, and applies them. */
void chooseCharacters (Patch& patch, Rng& rng, const UserKey& key, unsigned mask);

/** The strongest character a patch shows, 0 (clasico) when none stands out. */
int characterOf (const Patch& patch);

/** The character's name; "clasico" for any index outside 0..7. */
const char* characterName (int c);

} // namespace kivo
