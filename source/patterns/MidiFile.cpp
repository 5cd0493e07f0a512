#include "MidiFile.h"

#include "DrumVoices.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kivo
{
namespace
{

constexpr float fallbackBpm = 120.0f;
constexpr std::uint32_t largestTempo = 0xffffff; // microseconds per quarter note in 24 bits
constexpr std::uint8_t noteOn = 0x90;
constexpr std::uint8_t noteOff = 0x80;
// Note-offs land this many ticks before the end of the note's last step, so a repeated key re-triggers.
constexpr std::int64_t noteOffLead = 2;
// A delta must fit a four-byte variable-length quantity; steps beyond this are held at it.
constexpr std::int64_t largestTick = 0x0fffffff;
constexpr std::int64_t ticksPerBar = 4 * midiTicksPerQuarter;

struct Event
{
    std::uint32_t tick;
    std::uint8_t status;
    std::uint8_t key;
    std::uint8_t velocity;
};

void put32 (std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back ((std::uint8_t) (v >> shift));
}

void putVariableLength (std::vector<std::uint8_t>& out, std::uint32_t v)
{
    std::uint8_t groups[5];
    int n = 0;
    do
    {
        groups[n++] = (std::uint8_t) (v & 0x7f);
        v >>= 7;
    } while (v != 0);

    while (n > 1)
        out.push_back ((std::uint8_t) (groups[--n] | 0x80));
    out.push_back (groups[0]);
}

std::uint32_t tempoMicroseconds (float bpm)
{
    if (! std::isfinite (bpm) || bpm <= 0.0f)
        bpm = fallbackBpm;
    const double micros = std::floor (60000000.0 / (double) bpm);
    // A zero tempo would mean infinitely fast; a tempo above 24 bits would wrap to a random one.
    return (std::uint32_t) std::clamp (micros, 1.0, (double) largestTempo);
}

std::uint32_t stepTick (std::int64_t step, std::int64_t offset)
{
    return (std::uint32_t) std::clamp (step * midiTicksPerStep + offset, std::int64_t { 0 }, largestTick);
}

std::uint8_t dataByte (int value) { return (std::uint8_t) std::clamp (value, 0, 127); }

/** One step-long note per hit, on the voice's General MIDI drum key. */
std::vector<Note> drumNotes (const DrumPattern& pattern)
{
    std::vector<Note> notes;
    notes.reserve (pattern.hits.size());
    for (const auto& hit : pattern.hits)
        notes.push_back ({ hit.step, 1, drumGmNote (hit.voice), hit.velocity });
    return notes;
}

/** The file around `events` (in any order; sorted here, a tick's note-offs first): track name, tempo, 4/4,
    the events, and the end of the track at `endTick` or, without one, right after the last event. */
std::vector<std::uint8_t> midiFile (std::vector<Event> events, float bpm, std::string_view name, std::optional<std::uint32_t> endTick)
{
    std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b) {
        if (a.tick != b.tick)
            return a.tick < b.tick;
        return (a.status >> 4) < (b.status >> 4);
    });

    std::vector<std::uint8_t> track;
    const auto putMeta = [&track] (std::uint8_t type, std::initializer_list<std::uint8_t> bytes) {
        track.insert (track.end(), { 0x00, 0xff, type, (std::uint8_t) bytes.size() });
        track.insert (track.end(), bytes);
    };

    track.insert (track.end(), { 0x00, 0xff, 0x03 });
    putVariableLength (track, (std::uint32_t) name.size());
    track.insert (track.end(), name.begin(), name.end());

    const auto tempo = tempoMicroseconds (bpm);
    putMeta (0x51, { (std::uint8_t) (tempo >> 16), (std::uint8_t) (tempo >> 8), (std::uint8_t) tempo });
    putMeta (0x58, { 0x04, 0x02, 0x18, 0x08 }); // 4/4, 24 clocks per click, 8 thirty-seconds per quarter

    std::uint32_t previous = 0; // the first event's delta counts from tick 0
    for (const auto& e : events)
    {
        putVariableLength (track, e.tick - previous);
        track.insert (track.end(), { e.status, e.key, e.velocity });
        previous = e.tick;
    }
    putVariableLength (track, endTick ? std::max (*endTick, previous) - previous : 0);
    track.insert (track.end(), { 0xff, 0x2f, 0x00 });

    // Header chunk: length 6, format 0, one track, the tick resolution; then the track chunk.
    std::vector<std::uint8_t> file;
    file.reserve (22 + track.size());
    for (const char c : std::string_view ("MThd"))
        file.push_back ((std::uint8_t) c);
    put32 (file, 6);
    put32 (file, 0x00000001);
    file.push_back (0);
    file.push_back ((std::uint8_t) midiTicksPerQuarter);
    for (const char c : std::string_view ("MTrk"))
        file.push_back ((std::uint8_t) c);
    put32 (file, (std::uint32_t) track.size());
    file.insert (file.end(), track.begin(), track.end());
    return file;
}

/** A note's pair of events: on at `on`, off `noteOffLead` ticks before `end`. */
void addNote (std::vector<Event>& events, std::uint32_t on, std::uint32_t off, std::uint8_t lowBits, int pitch, int velocity)
{
    events.push_back ({ on, (std::uint8_t) (noteOn | lowBits), dataByte (pitch), dataByte (velocity) });
    events.push_back ({ off, (std::uint8_t) (noteOff | lowBits), dataByte (pitch), 0 });
}

/** The end of a loop of `bars` bars, at least one bar, as far as a tick can reach. */
std::uint32_t loopEndTick (int bars)
{
    return (std::uint32_t) std::clamp ((std::int64_t) bars * ticksPerBar, ticksPerBar, largestTick);
}

/** The notes of a loop: a note that starts at or after the loop's end is not part of it, and one that rings
    past the end is released there, so the clip is exactly the loop. `offset` delays (or advances) a note's
    start and end by ticks. */
std::vector<std::uint8_t> loopFile (const std::vector<Note>& notes, const std::vector<std::int64_t>& offsets, int bars,
                                    float bpm, std::string_view name, int channel)
{
    const auto lowBits = (std::uint8_t) (channel & 0x0f);
    const auto end = loopEndTick (bars);

    std::vector<Event> events;
    events.reserve (notes.size() * 2);
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const Note& n = notes[i];
        const std::int64_t start = std::max (n.start, 0);
        const auto on = stepTick (start, offsets[i]);
        if (on >= end)
            continue;
        const auto off = std::min (stepTick (start + std::max (n.length, 1), offsets[i] - noteOffLead), end);
        addNote (events, on, std::max (off, on), lowBits, n.pitch, n.velocity);
    }
    return midiFile (std::move (events), bpm, name, end);
}

} // namespace

std::vector<std::uint8_t> toMidiFile (const std::vector<Note>& notes, float bpm, std::string_view name, int channel)
{
    const auto lowBits = (std::uint8_t) (channel & 0x0f);

    std::vector<Event> events;
    events.reserve (notes.size() * 2);
    for (const Note& n : notes)
    {
        // A length below one step would put the note-off before its note-on and leave the note hanging.
        const std::int64_t start = std::max (n.start, 0);
        const std::int64_t end = start + std::max (n.length, 1);
        addNote (events, stepTick (start, 0), stepTick (end, -noteOffLead), lowBits, n.pitch, n.velocity);
    }
    return midiFile (std::move (events), bpm, name, std::nullopt);
}

std::vector<std::uint8_t> toLoopMidiFile (const std::vector<Note>& notes, int bars, float bpm, std::string_view name,
                                          int channel)
{
    return loopFile (notes, std::vector<std::int64_t> (notes.size(), 0), bars, bpm, name, channel);
}

int swingTicks (float swing)
{
    // The preview delays an odd step by (swing - 0.5) * 2 steps.
    if (! std::isfinite (swing))
        return 0;
    const double ticks = ((double) swing - 0.5) * 2.0 * midiTicksPerStep;
    return (int) std::lround (std::clamp (ticks, -(double) largestTick, (double) largestTick));
}

std::vector<std::uint8_t> drumsToLoopMidi (const DrumPattern& pattern, float bpm)
{
    const auto notes = drumNotes (pattern);
    const int swing = swingTicks (pattern.swing);
    std::vector<std::int64_t> offsets;
    offsets.reserve (notes.size());
    for (const auto& note : notes)
        offsets.push_back (note.start % 2 != 0 ? swing : 0);
    return loopFile (notes, offsets, pattern.bars, bpm, "Drums", gmDrumChannel);
}

std::vector<std::uint8_t> drumsToMidi (const DrumPattern& pattern, float bpm)
{
    return toMidiFile (drumNotes (pattern), bpm, "Drums", gmDrumChannel);
}

} // namespace kivo
