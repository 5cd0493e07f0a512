#pragma once

#include "seed/UserKey.h"

#include <cstddef>
#include <string>

namespace CLI
{
class App;
class Validator;
}

namespace kivo::tool
{

/** Where sounds are written, and where the gallery looks for them, unless told otherwise. */
constexpr const char* defaultSoundFolder = "kivo-sounds";

/** The most threads a command that works on many sounds may be given. */
constexpr int maxJobs = 256;

/** The longest note a sound in the library may carry, in bytes. */
constexpr std::size_t maxNoteBytes = 10000;

/** The sample rates audio may be written at. */
constexpr int minSampleRate = 8000;
constexpr int maxSampleRate = 384000;

/** The tempos a tempo option takes, in beats per minute. */
constexpr double minTempo = 1.0;
constexpr double maxTempo = 999.0;

/** Counters are plain decimal: the option parser alone would also take "-1" (as 2^64 − 1) and octal. */
const CLI::Validator& decimalCounter();

/** Checks of numeric options: text that is no number is refused as "not a number", a number outside
    [low, high] (infinities included) as out of range, each naming the text as given. */
CLI::Validator numberBetween (double low, double high);
/** The same for options that take whole numbers. Accepted text is rewritten in plain decimal, because
    the option parser alone would read "010" as octal: add it with `transform`, which lets it rewrite. */
CLI::Validator wholeNumberBetween (int low, int high);

/** `--key HEX64` or `--key-text TEXT`; with neither, the key in the user's identity file. */
struct KeyOptions
{
    std::string hex;
    std::string text;
};

void addKeyOptions (CLI::App& command, KeyOptions& options);

/** The key the options name; a usage error for a malformed key, or when neither option is given and the
    identity holds no key yet (views never create one). */
UserKey resolveKey (const KeyOptions& options);

/** Refuses an empty `--out`. */
const CLI::Validator& outputPath();

/** "random" (−1), "stab", "bass", "sequence", "atmos" in any letter case, or a decimal integer from -1
    to 3; anything else is a usage error. */
int parseCategory (const std::string& text);
/** "deep", "dub", "hypnotic", "raw" in any letter case, or a decimal integer from 0 to 3. */
int parseStyle (const std::string& text);

/** What `parseCategory` takes, as a person reads it: "random, stab, bass, sequence or atmos". */
std::string categoryListing();

/** The names the tool prints: "Random" for every code the generator chooses for, Deep for any style
    outside 0..3, as the generators read it. */
const char* categoryName (int category);
const char* styleName (int style);

/** The code validated against the sound-code alphabet (lower case accepted), upper-cased. A code names
    folders, so nothing else may pass. */
std::string soundCode (const std::string& text);

} // namespace kivo::tool
