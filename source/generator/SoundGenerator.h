#pragma once

#include "seed/Rng.h"
#include "SoundAnalysis.h"
#include "SoundFeatures.h"
#include "seed/UserDna.h"
#include "seed/UserKey.h"
#include "engine/Patch.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace kivo
{

/** One user's sound generator: turns a sound code and the user's choices into a finished,
    level-matched patch, varies patches, and makes sound codes. Everything it returns is seeded
    from the key, so a code always starts the same search.

    Only `addToHistory` changes the object; the owner calls it from one thread at a time. */
class SoundGenerator
{
public:
    static constexpr std::size_t maxHistory = 128;
    static constexpr int numAttempts = 40;
    static constexpr int noveltyAttempts = 30;
    static constexpr int numMutationAttempts = 30;

    explicit SoundGenerator (const UserKey& userKey);

    const UserKey& getKey() const { return key; }
    const UserDna& getDna() const { return dna; }

    /** The code of the n-th sound of this user. */
    std::string makeCode (std::uint64_t counter) const;

    /** A finished patch for the code: category -1 (or anything outside 0..3) lets the style's
        weights choose it. Never fails: after 40 unusable attempts a simplified fallback. */
    Patch generate (std::string_view code, int category, int style, unsigned characterMask) const;

    /** A variation of `patch` named `code`, or an exact copy of `patch` when none is usable. */
    Patch mutate (const Patch& patch, std::string_view code, float amount) const;

    /** Whether the patch renders usably inside its category's window; on success sets its
        `outGain` to the category's loudness target. */
    bool acceptable (Patch& patch) const;

    /** Whether the sound is too close to one of the recent sounds. */
    bool tooSimilar (const SoundFeatures& features) const;

    /** Remembers a committed sound; the oldest entry goes once there are more than 128. */
    void addToHistory (const SoundFeatures& features);
    /** Remembers a committed patch, measured at the rate the search measures candidates at. */
    void remember (const Patch& patch);
    const std::deque<SoundFeatures>& getHistory() const { return history; }

    /** The stream every attempt of `generate` forks from, for the code. */
    Rng generateStream (std::string_view code) const;

    /** A style for the code when the user leaves it to chance, each of the four alike: drawn from a
        stream of its own, so the sound is the one the drawn style gives the code, made again by
        naming that style. */
    int drawStyle (std::string_view code) const;

    /** The category `generate` uses: `category` when it is 0..3, otherwise one drawn from `base`
        with the weights of the (clamped) style. */
    static int resolveCategory (Rng& base, int category, int style);

    /** The raw patch that attempt `attempt` (0..39) of `generate` draws, before any acceptance
        test or levelling; 40 or more gives the fallback patch, also unlevelled. */
    Patch candidate (std::string_view code, int category, int style, unsigned characterMask, int attempt) const;

    /** One complete synth patch from the stream; category and style must be 0..3. */
    Patch randomPatch (Rng& rng, int category, int style, unsigned characterMask) const;

    /** One wavetable description; `second` marks oscillator B. */
    WaveSpec randomWave (Rng& rng, int category, bool second) const;

    static int characterOf (const Patch& patch);
    static const char* characterName (int character);

private:
    bool acceptable (Patch& patch, AnalysisTables& tables) const;
    Patch drawAttempt (Rng& base, std::string_view code, int category, int style, unsigned characterMask) const;
    Patch drawFallback (Rng& base, std::string_view code, int category, int style, unsigned characterMask) const;

    UserKey key;
    UserDna dna;
    std::deque<SoundFeatures> history;
};

} // namespace kivo
