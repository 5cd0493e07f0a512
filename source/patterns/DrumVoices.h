#pragma once

namespace kivo
{

/** Drum voice numbers, the same everywhere: kit samples, groove hits, MIDI mapping. */
enum DrumVoice : int
{
    kickVoice = 0,
    clapVoice = 1,
    shakerVoice = 2,
    hatVoice = 3,
    openHatVoice = 4,
    congaHighVoice = 5,
    congaLowVoice = 6,
    djembeVoice = 7,
    rimVoice = 8,
};

constexpr int numDrumVoices = 9;

/** Display name of voices 0 … 8 ("Kick", "Clap", …); "?" for any other value. */
const char* drumName (int voice);

/** The General MIDI drum note of voices 0 … 8 (36 for the kick); −1 for any other value. */
int drumGmNote (int voice);

/** The voice an incoming General MIDI drum note plays, or −1 when it plays none. */
int drumVoiceForNote (int note);

} // namespace kivo
