#pragma once

#include "sound/Sound.h"

#include "seed/UserKey.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo
{

/** Which program made a sound. */
enum class SoundOrigin
{
    plugin,
    tool
};

/** One row of the sound library: everything that rebuilds a sound exactly (patch text, melody text, kit
    values), what a person searches by, and what the user adds (a star and a note). */
struct SoundRecord
{
    std::string code;
    /** The sound it came from: the varied patch's code, or the sound whose kit was replaced; empty for a
        new sound. */
    std::string parent;
    SoundStep kind = SoundStep::newSound;
    SoundOrigin origin = SoundOrigin::tool;
    std::int64_t soundCounter = -1;
    std::int64_t melodyCounter = 0;
    int category = 0;
    int style = 0;
    int character = 0;
    int root = 0;
    std::string scale;
    /** The melody's tempo as a float; the melody text rounds it to six digits. */
    float tempo = 0.0f;
    std::string patchText;
    std::string melodyText;
    KitValues kit;
    /** Derived from the user's key: the groove is rebuilt from the key, so a recall with another key
        can be told apart from one with the key that made the sound. */
    std::string keyCheck;
    /** The sound's integrated loudness and true peak, when measured (-inf for a silent sound). */
    std::optional<double> loudnessLufs;
    std::optional<double> truePeakDbtp;
    /** UTC, "YYYY-MM-DDTHH:MM:SS.mmmZ": fixed width, so text order is time order. */
    std::string time;
    bool starred = false;
    std::string note;

    bool operator== (const SoundRecord&) const = default;
};

/** The code a sound is known by: a new kit takes a code of its own while its patch keeps the code of
    the sound it was made for. */
const std::string& recordedCode (const Sound& sound);

/** The row for a sound made now (or at `when`) by `origin` with `key`. */
SoundRecord recordOf (const Sound& sound, SoundOrigin origin, const UserKey& key,
                      std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

/** The sound the row describes, with the groove its kit values give under `key`. Patch and melody come
    back exactly as they were made, whatever a fresh search of the code would give today. */
Sound soundOf (const SoundRecord& record, const UserKey& key);

/** The key check stored with a sound made with `key`. */
std::string keyCheckOf (const UserKey& key);

/** "new", "variation", "kit" and "plugin", "tool": the words the library stores and the tool prints. */
const char* kindName (SoundStep kind);
const char* originName (SoundOrigin origin);
std::optional<SoundStep> kindFromName (std::string_view name);
std::optional<SoundOrigin> originFromName (std::string_view name);

/** The time text of `when` in UTC with milliseconds. */
std::string utcTimeText (std::chrono::system_clock::time_point when);

/** The start of a day or moment the user typed, as a time text to compare with: "YYYY-MM-DD",
    "YYYY-MM-DD HH:MM", "YYYY-MM-DDTHH:MM:SS", optionally ending in "Z", all UTC. Nothing for anything
    else, impossible dates included. */
std::optional<std::string> utcTimeFrom (std::string_view text);

} // namespace kivo
