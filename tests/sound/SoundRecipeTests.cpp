#include "sound/SoundRecipe.h"

#include "sound/Loudness.h"

#include "patterns/Groove.h"
#include "patterns/MelodyText.h"
#include "seed/Rng.h"

#include <gtest/gtest.h>

#include <string>

// The recipe is what the plug-in and the tool both call to make a sound. Saved projects and recalled
// sounds are rebuilt through it, so what it makes from a key and a code is pinned here.

namespace kivo
{
namespace
{

std::string grooveText (const DrumPattern& groove)
{
    std::string text;
    for (const auto& h : groove.hits)
        text += std::to_string (h.step) + "," + std::to_string (h.voice) + "," + std::to_string (h.velocity) + ";";
    return text + std::to_string (groove.swing);
}

std::uint64_t fingerprint (const Sound& sound)
{
    std::string text = sound.patch.serialize() + "\n" + melodyToText (sound.melody) + "\n" + sound.kit.kitCode + ","
                       + std::to_string (sound.kit.kitSeed) + "," + std::to_string (sound.kit.kitBright) + ","
                       + std::to_string (sound.kit.kitStyle) + "," + std::to_string (sound.kit.kitVer) + "\n"
                       + grooveText (sound.groove);
    return fnv1a64 (text, fnvOffsetBasis);
}

// Patch, melody, kit values and groove of recalled sounds. Kits took version 4 (made at 48 kHz and
// converted to other rates): the values changed in that number alone.
TEST (SoundRecipe, RecalledSoundsArePinned)
{
    struct Case { const char* code; int category; int style; std::int64_t melodyCounter; std::uint64_t sound; };
    const Case cases[] = {
        { "AB23CDE45", -1, 0, 0, 0x25b5fd32877316cfull },
        { "KM42PRT57", 1, 1, 3, 0x37af5070582e3bdeull },
        { "GQ26SXU94", 3, 2, 7, 0x4d2def6a9011b251ull },
    };
    const SoundGenerator generator (UserKey::fromString ("golden"));
    for (const auto& c : cases)
    {
        // New sounds play in the newest render version; in every other value they are the sounds the
        // fingerprints were taken of, before the render version existed.
        auto sound = recalledSound (generator, c.code, c.category, c.style, c.melodyCounter);
        EXPECT_EQ (sound.patch.render, currentRender) << c.code;
        sound.patch.render = Patch {}.render;
        EXPECT_EQ (fingerprint (sound), c.sound) << c.code;
    }
}

TEST (SoundRecipe, DrumsFollowTheKitNotThePatch)
{
    const auto key = UserKey::fromString ("golden");
    const SoundGenerator generator (key);
    const auto sound = recalledSound (generator, "AB23CDE45", 2, 1, 0);
    EXPECT_EQ (sound.kit.kitCode, sound.patch.code);
    EXPECT_EQ (sound.kit.kitStyle, sound.patch.style);

    const TakenCode taken { "XP88XSP78", 5, 2, true };
    const auto drums = withNewKit (sound, key, taken, 3);
    EXPECT_EQ (drums.patch, sound.patch);
    EXPECT_EQ (drums.loudness, sound.loudness) << "the patch keeps its gain and its reading";
    EXPECT_EQ (melodyToText (drums.melody), melodyToText (sound.melody));
    EXPECT_EQ (drums.kit, newKitValues (key, "XP88XSP78", 3));
    EXPECT_EQ (drums.step, SoundStep::newKit);
    // The groove is the new kit's, seeded from its code in its style.
    EXPECT_EQ (grooveText (drums.groove), grooveText (generateGroove (key, "XP88XSP78", 3)));
    EXPECT_NE (grooveText (drums.groove), grooveText (sound.groove));
}

TEST (SoundRecipe, AVariationIsNamedAfterItsCodeAndParent)
{
    const auto key = UserKey::fromString ("golden");
    const SoundGenerator generator (key);
    const auto parent = recalledSound (generator, "AB23CDE45", 0, 0, 0);
    const TakenCode taken { "XP88XSP78", 9, 4, true };
    const auto varied = variedSound (generator, parent.patch, taken);
    EXPECT_EQ (varied.step, SoundStep::variation);
    EXPECT_EQ (varied.patch.code, "XP88XSP78");
    EXPECT_EQ (varied.soundCounter, 9);
    EXPECT_EQ (varied.melodyCounter, 4);
    EXPECT_EQ (varied.kit.kitCode, "XP88XSP78");
    // The variation is the generator's mutation at the More Like This amount, bit for bit, levelled as a
    // new sound is.
    // The level is measured as render version 1 plays, so a variation's gain is the same whichever
    // version its parent plays in; the variation itself plays in the newest.
    auto mutated = generator.mutate (parent.patch, "XP88XSP78", variationAmount);
    auto firstRender = mutated;
    firstRender.render = Patch {}.render;
    const auto levelling = levelPatch (firstRender);
    ASSERT_TRUE (levelling.measured);
    mutated.outGain = levelling.outGain;
    mutated.render = currentRender;
    EXPECT_EQ (varied.patch, mutated);
    EXPECT_EQ (varied.loudness, levelling.reading.loudness);
    EXPECT_EQ (varied.truePeak, levelling.reading.truePeak);
}

} // namespace
} // namespace kivo
