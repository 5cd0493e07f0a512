/*
 * Names each of the nine drum voices, gives the General MIDI drum note it sends, and maps incoming
 * General MIDI notes back onto a voice. The reverse map is built at compile time as a dense table
 * over notes 35 to 82, so a lookup is one range check and one index.
 */
#include "DrumVoices.h"

#include <array>
#include <utility>

namespace kivo
{
namespace
{

// Both tables are indexed by voice number, so their order must follow the `DrumVoice` values.
constexpr std::array<const char*, numDrumVoices> names { "Kick", "Clap", "Ride", "Hat", "Open Hat", "Tom Hi", "Tom Lo", "Perc", "Rim" };
constexpr std::array<int, numDrumVoices> gmNotes { 36, 39, 51, 42, 46, 48, 45, 41, 37 };

constexpr int lowestMappedNote = 35;
constexpr int highestMappedNote = 82;

/** General MIDI drum notes folded onto the nine voices; notes not listed play nothing. */
constexpr std::array<std::pair<int, int>, 24> noteToVoice { {
    { 35, kickVoice }, { 36, kickVoice },
    { 38, clapVoice }, { 39, clapVoice }, { 40, clapVoice },
    { 51, shakerVoice }, { 53, shakerVoice }, { 59, shakerVoice }, { 69, shakerVoice }, { 70, shakerVoice }, { 82, shakerVoice },
    { 42, hatVoice }, { 44, hatVoice },
    { 46, openHatVoice },
    { 47, congaHighVoice }, { 48, congaHighVoice }, { 50, congaHighVoice }, { 62, congaHighVoice }, { 63, congaHighVoice },
    { 45, congaLowVoice }, { 64, congaLowVoice },
    { 41, djembeVoice }, { 43, djembeVoice },
    { 37, rimVoice },
} };

// Starts every slot at −1 and then writes the listed notes, so any note in range but not in
// `noteToVoice` (49, say) plays nothing.
constexpr std::array<int, highestMappedNote - lowestMappedNote + 1> makeVoiceForNote()
{
    std::array<int, highestMappedNote - lowestMappedNote + 1> table {};
    for (auto& v : table)
        v = -1;
    for (const auto& [note, voice] : noteToVoice)
        table[(std::size_t) (note - lowestMappedNote)] = voice;
    return table;
}

constexpr auto voiceForNote = makeVoiceForNote();

} // namespace

const char* drumName (int voice)
{
    return voice >= 0 && voice < numDrumVoices ? names[(std::size_t) voice] : "?";
}

int drumGmNote (int voice)
{
    return voice >= 0 && voice < numDrumVoices ? gmNotes[(std::size_t) voice] : -1;
}

int drumVoiceForNote (int note)
{
    if (note < lowestMappedNote || note > highestMappedNote)
        return -1;
    // For example, note 44 reads slot 44 − 35 = 9, which holds `hatVoice`.
    return voiceForNote[(std::size_t) (note - lowestMappedNote)];
}

} // namespace kivo
