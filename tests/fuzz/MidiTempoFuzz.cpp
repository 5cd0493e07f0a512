// `kivo gallery` shows the tempo of each sound's melody.mid and drums.mid, read from the file's first
// tempo event by a scan of its bytes, not by a full MIDI reader. The files are the user's: any bytes
// can stand there. This target gives the scan any bytes, in a buffer exactly their size.
#include "FuzzCheck.h"

#include "kivo/gallery/GallerySound.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

/** The slowest and fastest tempo three bytes of microseconds per quarter note can say. */
constexpr double slowestBpm = 60.0e6 / 0xffffff;
constexpr double fastestBpm = 60.0e6;

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> bytes (data, data + size);
    const auto tempo = kivo::tool::midiTempo (bytes);
    if (! tempo)
        return 0;
    // A tempo shown on a card is a real one: finite, and within what the file format can hold.
    KIVO_FUZZ_CHECK (std::isfinite (*tempo));
    KIVO_FUZZ_CHECK (*tempo >= slowestBpm && *tempo <= fastestBpm);
    // Only a tempo event gives a tempo: the bytes hold its marker.
    bool marked = false;
    for (std::size_t i = 0; i + 3 <= size && ! marked; ++i)
        marked = data[i] == 0xff && data[i + 1] == 0x51 && data[i + 2] == 0x03;
    KIVO_FUZZ_CHECK (marked);
    return 0;
}
