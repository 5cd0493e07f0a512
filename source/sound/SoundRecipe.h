#pragma once

#include "Sound.h"

#include "generator/Identity.h"
#include "generator/SoundGenerator.h"

#include <cstdint>
#include <string>

namespace kivo
{

/** How far More Like This moves a patch. */
constexpr float variationAmount = 0.3f;

/** A sound code with the counters it was taken with. */
struct TakenCode
{
    std::string code;
    std::int64_t soundCounter = 0;
    std::int64_t melodyCounter = 0;
    /** False when the identity file could not record the advance: the code may be handed out again. */
    bool saved = false;
};

/** Takes the next sound code, and with `melody` the next melody counter, from the identity file, under
    its lock, so every instance and the tool hand out each code once. When the advance was not saved,
    `problem` (when given) receives why, unless the identity is kept in memory. Does file I/O: never call
    it on the audio thread. */
TakenCode takeCode (Identity& identity, const SoundGenerator& generator, bool melody, std::string* problem = nullptr);

/** The melody, kit values and groove of a sound whose patch is set, from its melody counter. */
void addCompanion (Sound& sound, const UserKey& key);

/** New Sound: the patch the code searches for in the category (-1: the style's choice) and style,
    levelled (`levelSound`: its output gain set from a loudness measurement of the finished sound), with its
    companion. */
Sound newSound (const SoundGenerator& generator, const TakenCode& taken, int category, int style);

/** The same search for a code taken earlier (the tool's recall), with the melody counter it had. */
Sound recalledSound (const SoundGenerator& generator, const std::string& code, int category, int style,
                     std::int64_t melodyCounter);

/** More Like This: a variation of `parent` under the new code (or an exact copy when none is usable),
    levelled as a new sound is, without a companion: the plug-in keeps the one under the player's
    fingers. */
Sound variation (const SoundGenerator& generator, const Patch& parent, const TakenCode& taken);

/** A variation with a companion of its own, as the tool writes it. */
Sound variedSound (const SoundGenerator& generator, const Patch& parent, const TakenCode& taken);

/** A sound the user now plays, remembered by `generator` as its search accepted it (before levelling
    set its output gain), so that levelling never changes which candidates later searches accept. */
void rememberSound (SoundGenerator& generator, const Sound& sound);

/** New Sound in Drums mode: the same sound with a new kit and groove under the new code, in `style`; the
    patch, its gain and its reading stay as they are. */
Sound withNewKit (Sound sound, const UserKey& key, const TakenCode& taken, int style);

} // namespace kivo
