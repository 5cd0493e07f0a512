#pragma once

#include "engine/Patch.h"
#include "patterns/Note.h"

#include <array>
#include <span>
#include <vector>

namespace kivo
{

/** The fixed phrase a new sound is levelled with, and the rate and tempo it is played at. */
constexpr float referenceRate = 48000.0f;
constexpr float referenceTempo = 122.0f;
constexpr int referenceSteps = 16; // one bar of sixteenth-note steps
/** Rendered past the phrase, so that release and effect tails count as they do when a loop repeats. */
constexpr double referenceTailSeconds = 0.4;

/** The phrase for a category (anything outside 0..3 counts as Atmos): one bar in the register, rhythm and
    chord size of the category's melodies, so a sound is measured the way it will be played. Stab: two
    four-note chords off the beat; Bass: pairs of sixteenths two octaves down; Sequence: a gated figure of
    sixteenths; Atmos: a four-note chord held through the bar. One bar foretells how loud a sound plays its
    own melody as well as two bars do, at half the cost. The phrase never changes: every sound's output
    gain is measured with it, and a recalled sound must come back with the gain it was made with. */
std::span<const Note> referencePhrase (int category);

using StereoAudio = std::array<std::vector<float>, 2>;

/** The patch, exactly as given (output gain included), playing its category's phrase through a fresh
    synth, effects included, at `referenceRate`, followed by the tail. Allocates; a few tens of ms. */
StereoAudio renderReferencePhrase (const Patch& patch);

} // namespace kivo
