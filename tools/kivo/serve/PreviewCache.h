#pragma once

#include "SoundFolders.h"

#include "kivo/files/SoundJson.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kivo::tool
{

/** What the page shows of a sound's preview beside the library's row: its pictures, its length and its
    loudness as measured (the row's loudness is the synth's own level, before the preview's drums and
    levelling). */
struct PreviewFacts
{
    std::vector<std::uint8_t> waveform, spectrogram;
    /** The preview as Ogg Opus, what the page's player streams. */
    std::vector<std::uint8_t> opus;
    double seconds = 0.0;
    /** Integrated loudness of the preview file, LUFS. */
    double loudness = 0.0;
};

/** The previews' facts, worked out once per sound on first request and kept for the most recently
    asked for, so scrolling back costs nothing and a long session holds a bounded amount. */
class PreviewCache
{
public:
    explicit PreviewCache (SoundFolders& folders);

    /** Throws `FileRefusal` as `SoundFolders::file` does, and 422 for a preview that cannot be read. */
    std::shared_ptr<const PreviewFacts> facts (const std::string& code, bool makeIfGone);

private:
    SoundFolders& folders;
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const PreviewFacts>> kept;
    std::list<std::string> recent; // most recent first
};

/** {"on_disk": true, "seconds", "loudness_lufs"}: what the page labels the preview with. */
Json previewJson (const PreviewFacts& facts);

} // namespace kivo::tool
