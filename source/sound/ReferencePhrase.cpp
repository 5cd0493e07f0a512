#include "ReferencePhrase.h"

#include "engine/PatchRuntime.h"
#include "engine/Synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace kivo
{
namespace
{

constexpr int renderBlock = 256;
constexpr float maxVelocity = 127.0f;

// A minor: the chords are the melody generator's favourite four-note voicing (degrees 0, 2, 4, 6) in its
// register (root an octave above A2), the bass sits on A1 as its lines do, the sequence uses its three-note
// pool (root, fifth, octave). Densities and velocities are the generators' typical ones.
constexpr std::array stabPhrase {
    Note { 2, 1, 57, 92 }, Note { 2, 1, 60, 92 }, Note { 2, 1, 64, 92 }, Note { 2, 1, 67, 92 },
    Note { 10, 1, 57, 86 }, Note { 10, 1, 60, 86 }, Note { 10, 1, 64, 86 }, Note { 10, 1, 67, 86 },
};

constexpr std::array bassPhrase {
    Note { 2, 1, 33, 108 }, Note { 3, 1, 33, 98 }, Note { 6, 1, 33, 108 }, Note { 7, 1, 33, 98 },
    Note { 10, 1, 45, 108 }, Note { 11, 1, 33, 98 }, Note { 14, 1, 33, 108 }, Note { 15, 1, 33, 98 },
};

constexpr std::array sequencePhrase {
    Note { 0, 1, 57, 100 }, Note { 2, 1, 57, 80 }, Note { 3, 1, 64, 88 }, Note { 6, 1, 69, 80 },
    Note { 8, 1, 57, 96 }, Note { 11, 1, 57, 88 }, Note { 14, 1, 64, 80 },
};

constexpr std::array atmosPhrase {
    Note { 0, 15, 57, 70 }, Note { 0, 15, 60, 70 }, Note { 0, 15, 64, 70 }, Note { 0, 15, 67, 70 },
};

struct PhraseEvent
{
    std::int64_t sample;
    bool on;
    int pitch;
    float velocity;
};

std::int64_t stepSample (int step)
{
    return std::llround ((double) step * 60.0 / (double) referenceTempo / 4.0 * (double) referenceRate);
}

} // namespace

std::span<const Note> referencePhrase (int category)
{
    switch (category)
    {
        case stab: return stabPhrase;
        case bass: return bassPhrase;
        case sequence: return sequencePhrase;
        default: return atmosPhrase;
    }
}

StereoAudio renderReferencePhrase (const Patch& patch)
{
    std::vector<PhraseEvent> events;
    for (const auto& note : referencePhrase (patch.category))
    {
        events.push_back ({ stepSample (note.start), true, note.pitch, (float) note.velocity / maxVelocity });
        events.push_back ({ stepSample (note.start + note.length), false, note.pitch, 0.0f });
    }
    // Releases before new notes at the same sample, so a repeated key is struck again.
    std::stable_sort (events.begin(), events.end(), [] (const PhraseEvent& a, const PhraseEvent& b)
                      { return a.sample != b.sample ? a.sample < b.sample : a.on < b.on; });

    const auto length = stepSample (referenceSteps) + std::llround (referenceTailSeconds * referenceRate);
    StereoAudio audio;
    for (auto& channel : audio)
        channel.assign ((std::size_t) length, 0.0f);

    auto synth = std::make_unique<Synth>();
    if (synth->getSampleRate() != referenceRate) // a synth starts prepared; preparing again costs a millisecond
        synth->prepare (referenceRate);
    synth->bpm = referenceTempo;
    synth->setRuntime (buildRuntime (patch));

    std::int64_t position = 0;
    const auto renderTo = [&] (std::int64_t end)
    {
        while (position < end)
        {
            const int n = (int) std::min<std::int64_t> (renderBlock, end - position);
            synth->process (audio[0].data() + position, audio[1].data() + position, n);
            position += n;
        }
    };
    for (const auto& event : events)
    {
        renderTo (event.sample);
        if (event.on)
            synth->noteOn (event.pitch, event.velocity);
        else
            synth->noteOff (event.pitch);
    }
    renderTo (length);
    return audio;
}

} // namespace kivo
