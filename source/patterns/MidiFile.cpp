#include "MidiFile.h"

#include "DrumVoices.h"

#include <algorithm>
#include <cmath>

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
        events.push_back ({ stepTick (start, 0), (std::uint8_t) (noteOn | lowBits), dataByte (n.pitch), dataByte (n.velocity) });
        events.push_back ({ stepTick (end, -noteOffLead), (std::uint8_t) (noteOff | lowBits), dataByte (n.pitch), 0 });
    }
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
    putMeta (0x2f, {});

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

std::vector<std::uint8_t> drumsToMidi (const DrumPattern& pattern, float bpm)
{
    std::vector<Note> notes;
    notes.reserve (pattern.hits.size());
    for (const auto& hit : pattern.hits)
        notes.push_back ({ hit.step, 1, drumGmNote (hit.voice), hit.velocity });
    return toMidiFile (notes, bpm, "Drums", gmDrumChannel);
}

} // namespace kivo
