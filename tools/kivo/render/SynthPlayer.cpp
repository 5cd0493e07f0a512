/*
 * Renders timed note events offline through a synth into a stereo buffer, then keeps rendering
 * after every note is released until the output falls silent or the tail limit is reached. Events
 * are sorted by sample and kind, and the synth is rendered in blocks up to each event's sample
 * before the event is applied. The buffer is reserved up front, so the tail grows in place. peakOf
 * serves both the tail's silence test and makePeakSafe's final guard.
 */
#include "SynthPlayer.h"

#include "LargePages.h"

#include "engine/PatchRuntime.h"
#include "engine/Synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kivo::tool
{

namespace
{

// A tail counts as over after a quarter second below −80 dB.
constexpr double tailBlockSeconds = 0.25;
// 1e-4 in amplitude is -80 dB, the level under which a tail block counts as silent.
constexpr float silence = 1.0e-4f;
constexpr std::int64_t renderBlock = 1024;

} // namespace

float peakOf (const Stereo& audio, std::size_t from, std::size_t to)
{
    float peak = 0.0f;
    for (const auto& channel : audio)
        for (auto i = from; i < to; ++i)
            peak = std::max (peak, std::abs (channel[i]));
    return peak;
}

namespace
{

} // namespace

Stereo playNotes (const Patch& patch, std::vector<NoteEvent> events, float sampleRate, float bpm, double minSeconds)
{
    // Negative times clamp to sample 0.
    const auto sampleOf = [sampleRate] (double seconds)
    { return (std::int64_t) std::llround (std::max (0.0, seconds) * sampleRate); };

    // Events are ordered by rounded sample rather than raw seconds, so two events on one sample
    // order by kind (off, all-off, on); the stable sort keeps the given order of events equal in
    // both.
    std::stable_sort (events.begin(), events.end(), [&] (const NoteEvent& a, const NoteEvent& b)
    {
        const auto sa = sampleOf (a.seconds), sb = sampleOf (b.seconds);
        return sa != sb ? sa < sb : a.kind < b.kind;
    });

    Synth synth;
    synth.prepare (sampleRate);
    synth.bpm = bpm;
    synth.setRuntime (buildRuntime (patch));

    std::int64_t length = sampleOf (minSeconds);
    if (! events.empty())
        length = std::max (length, sampleOf (events.back().seconds));

    // Room for the longest tail too, so that the tail grows in place; pages never written cost nothing.
    const auto tailBlock = (std::size_t) std::ceil (tailBlockSeconds * sampleRate);
    const auto maxTail = (std::size_t) std::ceil (maxTailSeconds * sampleRate);
    Stereo audio;
    for (auto& channel : audio)
    {
        // The loop length, plus the full tail, plus one spare block covers every resize in the
        // tail loop, so it never reallocates and the large-page hint stays on the memory in use.
        channel.reserve ((std::size_t) length + maxTail + tailBlock);
        preferLargePages (channel.data(), channel.capacity() * sizeof (float));
        channel.resize ((std::size_t) length);
    }

    std::int64_t position = 0;
    const auto renderTo = [&] (std::int64_t end)
    {
        // Short blocks keep the voices' mixing within the cache.
        for (; position < end; position += std::min<std::int64_t> (renderBlock, end - position))
            synth.process (audio[0].data() + position, audio[1].data() + position,
                           (int) std::min<std::int64_t> (renderBlock, end - position));
    };

    for (const auto& event : events)
    {
        renderTo (sampleOf (event.seconds));
        switch (event.kind)
        {
            case NoteEvent::noteOn: synth.noteOn (event.note, event.velocity); break;
            case NoteEvent::noteOff: synth.noteOff (event.note); break;
            case NoteEvent::allNotesOff: synth.allNotesOff(); break;
        }
    }
    // Renders past the last event up to the full length, which is at least minSeconds.
    renderTo (length);

    // Releasing every voice before the tail means only release and effect tails sound from here
    // on.
    synth.allNotesOff();
    for (std::size_t tail = 0; tail < maxTail; tail += tailBlock)
    {
        const auto start = audio[0].size();
        for (auto& channel : audio)
            channel.resize (start + tailBlock);
        synth.process (audio[0].data() + start, audio[1].data() + start, (int) tailBlock);
        // At 48 kHz a block is 12000 samples, so at most 48 blocks (12 s) are added; the first
        // silent block stays in the buffer.
        if (peakOf (audio, start, start + tailBlock) < silence)
            break;
    }
    return audio;
}

void makePeakSafe (Stereo& audio)
{
    // Scans both channels over audio[0]'s length, so both channels must be the same length.
    const float peak = peakOf (audio, 0, audio[0].size());
    if (peak <= safePeak)
        return;
    // A peak of 1.96 gives a scale of 0.5, bringing the peak down to safePeak.
    const float scale = safePeak / peak;
    for (auto& channel : audio)
        for (auto& sample : channel)
            sample *= scale;
}

} // namespace kivo::tool
