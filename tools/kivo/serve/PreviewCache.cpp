/*
 * Works out a sound's preview facts (pictures, Opus, length, loudness) once and keeps the 200 most
 * recently asked for in a map beside a list ordered from most to least recent. The lock covers
 * only lookup and insertion, so reading and drawing for several codes run at once. Two requests
 * for the same code may therefore both do the work; the first insertion is cached, and each caller
 * gets its own result.
 */
#include "PreviewCache.h"

#include "OpusPreview.h"

#include "kivo/gallery/GallerySound.h"
#include "kivo/gallery/PreviewPictures.h"
#include "kivo/render/PngFile.h"

#include "sound/Loudness.h"

#include <algorithm>
#include <cmath>

namespace kivo::tool
{

namespace
{

/** About 450 kB a sound (pictures and Opus): the last two hundred cards scrolled past stay under 100 MB. */
constexpr std::size_t keptPreviews = 200;

} // namespace

PreviewCache::PreviewCache (SoundFolders& soundFolders) : folders (soundFolders) {}

std::shared_ptr<const PreviewFacts> PreviewCache::facts (const std::string& code, bool makeIfGone)
{
    {
        const std::lock_guard guard (lock);
        if (const auto found = kept.find (code); found != kept.end())
        {
            // A hit moves the code to the front of the list, so it is the last to be evicted.
            recent.remove (code);
            recent.push_front (code);
            return found->second;
        }
    }
    // Worked out outside the lock: two cards' pictures are drawn at once on two cores.
    const auto file = folders.file (code, "preview.wav", makeIfGone);
    const auto audio = readPreview (file);
    if (! audio.problem.empty())
        throw FileRefusal (422, "the preview of " + code + " is " + audio.problem);
    auto facts = std::make_shared<PreviewFacts>();
    facts->waveform = pngFile (waveformPicture (audio.left, audio.right));
    facts->spectrogram = pngFile (spectrogramPicture (audio.left, audio.right, audio.sampleRate));
    facts->opus = opusFile (audio.left, audio.right, audio.sampleRate);
    // Length in seconds is frames over the rate: 96000 frames at 48000 Hz give 2.0.
    facts->seconds = (double) audio.left.size() / audio.sampleRate;
    // A mono preview is measured with its one channel given as both left and right.
    const auto& right = audio.right.empty() ? audio.left : audio.right;
    facts->loudness = measureIntegratedLoudness (audio.left, right, (float) audio.sampleRate);

    const std::lock_guard guard (lock);
    // emplace fails when another thread cached the code meanwhile; the list is then left alone, so
    // the list and the map always hold the same codes.
    if (kept.emplace (code, facts).second)
    {
        recent.push_front (code);
        if (recent.size() > keptPreviews)
        {
            // Evicts the least recently asked for; callers that still hold its shared_ptr keep
            // their copy alive.
            kept.erase (recent.back());
            recent.pop_back();
        }
    }
    return facts;
}

Json previewJson (const PreviewFacts& facts)
{
    // A non-finite loudness such as -infinity has no JSON number, so it goes out as null.
    return Json { { "on_disk", true }, { "seconds", facts.seconds },
                  { "loudness_lufs", std::isfinite (facts.loudness) ? Json (facts.loudness) : Json (nullptr) } };
}

} // namespace kivo::tool
