/*
 * Builds the sounds behind New Sound, More Like This and Drums-mode New Sound. takeCode reserves a
 * code and counters from the identity. newSound and recalledSound search a patch for that code,
 * variation mutates a parent patch, and withNewKit replaces only the kit and groove. The
 * patch-building paths level the sound, stamp the current render and read it as played, then
 * addCompanion derives melody, kit values and groove from the user key; it comes last because it
 * reads the finished patch.
 */
#include "SoundRecipe.h"

#include "Loudness.h"

#include <cmath>

namespace kivo
{

namespace
{
// Passed as the last argument of every generate call here, so each search uses the same value.
constexpr unsigned allCharacters = 0;
} // namespace

TakenCode takeCode (Identity& identity, const SoundGenerator& generator, bool melody, std::string* problem)
{
    // problem is written even when the advance was saved, so a caller's earlier text is always
    // replaced.
    const auto taken = identity.takeCounters (melody);
    if (problem != nullptr)
        *problem = taken.problem;
    // The code is made from the sound counter alone; the melody counter and the saved flag pass
    // through unchanged.
    return { generator.makeCode ((std::uint64_t) taken.sound), taken.sound, taken.melody, taken.saved };
}

void addCompanion (Sound& sound, const UserKey& key)
{
    sound.melody = companionMelody (key, sound.patch, (std::uint64_t) sound.melodyCounter);
    sound.kit = newKitValues (key, sound.patch.code, sound.patch.style);
    sound.groove = grooveOf (key, sound.kit);
}

Sound newSound (const SoundGenerator& generator, const TakenCode& taken, int category, int style)
{
    // Routing through recalledSound means a recall with the same code, category, style and melody
    // counter runs the same steps; only soundCounter is added afterwards.
    auto sound = recalledSound (generator, taken.code, category, style, taken.melodyCounter);
    sound.soundCounter = taken.soundCounter;
    return sound;
}

Sound recalledSound (const SoundGenerator& generator, const std::string& code, int category, int style,
                     std::int64_t melodyCounter)
{
    Sound sound;
    sound.patch = generator.generate (code, category, style, allCharacters);
    sound.step = SoundStep::newSound;
    sound.melodyCounter = melodyCounter;
    levelSound (sound);
    sound.patch.render = currentRender;
    readAsPlayed (sound);
    addCompanion (sound, generator.getKey());
    return sound;
}

Sound variation (const SoundGenerator& generator, const Patch& parent, const TakenCode& taken)
{
    Sound sound;
    // The parent is moved by variationAmount (0.3) under the new code.
    sound.patch = generator.mutate (parent, taken.code, variationAmount);
    sound.step = SoundStep::variation;
    sound.soundCounter = taken.soundCounter;
    // A variation takes a code but no melody counter: its melody is seeded with the counter's current
    // value and its own new code.
    sound.melodyCounter = taken.melodyCounter;
    levelSound (sound);
    sound.patch.render = currentRender;
    readAsPlayed (sound);
    return sound;
}

Sound variedSound (const SoundGenerator& generator, const Patch& parent, const TakenCode& taken)
{
    auto sound = variation (generator, parent, taken);
    addCompanion (sound, generator.getKey());
    return sound;
}

void rememberSound (SoundGenerator& generator, const Sound& sound)
{
    auto searched = sound.patch;
    // A NaN acceptedGain means no gain was recorded, and the patch's current output gain is
    // remembered as it stands.
    if (! std::isnan (sound.acceptedGain))
        searched.outGain = sound.acceptedGain;
    generator.remember (searched);
}

Sound withNewKit (Sound sound, const UserKey& key, const TakenCode& taken, int style)
{
    sound.step = SoundStep::newKit;
    sound.soundCounter = taken.soundCounter;
    // The kit is seeded with the newly taken code rather than patch.code, so the kit changes while
    // the patch stays the same.
    sound.kit = newKitValues (key, taken.code, style);
    sound.groove = grooveOf (key, sound.kit);
    return sound;
}

} // namespace kivo
