#pragma once

#include "UridMap.h"

#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/worker/worker.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kivo::peers
{

/** Every plug-in the run can find: the system's LV2 folders and any bundle named on the command line. */
class Lv2World
{
public:
    Lv2World();
    ~Lv2World();
    Lv2World (const Lv2World&) = delete;
    Lv2World& operator= (const Lv2World&) = delete;

    /** Adds a bundle folder that is not on the LV2 path (a freshly built one). */
    void loadBundle (const std::string& folder);
    /** The plug-in with this URI; null when no loaded bundle has it. */
    const LilvPlugin* find (const std::string& uri) const;

    LilvWorld* lilv() const { return world; }
    UridMap& urids() { return map; }

private:
    LilvWorld* world;
    UridMap map;
};

/** One MIDI message at a frame of a block. */
struct MidiEvent
{
    std::uint32_t frame = 0;
    std::array<std::uint8_t, 3> bytes {};
};

/** One instance of an LV2 instrument, run offline from the calling thread: stereo out, MIDI in
    through its atom sequence port, every control input at its default unless set by symbol, audio
    inputs silent. It offers what plug-ins made with common frameworks require to instantiate: urid
    map and unmap, options (block lengths and sample rate), a bounded block length and a worker, whose
    work is done at once on the calling thread (offline, nothing waits on it) and whose responses are
    delivered after each block. */
class Lv2Plugin
{
public:
    Lv2Plugin (Lv2World& world, const LilvPlugin* plugin, double sampleRate, int blockLength,
               const std::map<std::string, float>& controls = {});
    ~Lv2Plugin();
    Lv2Plugin (const Lv2Plugin&) = delete;
    Lv2Plugin& operator= (const Lv2Plugin&) = delete;

    /** Runs one block of at most the block length given at construction. */
    void run (int frames, std::span<const MidiEvent> events = {});

    /** The block just run, channel 0 (left) or 1 (right). */
    const float* output (int channel) const { return outputs[(std::size_t) channel].data(); }

    const void* extension (const char* uri) const;
    LV2_Handle handle() const;
    const LV2_Feature* const* features() const { return featureList.data(); }

private:
    void connectPorts (const std::map<std::string, float>& controls);
    void writeEvents (std::span<const MidiEvent> events);
    void deliverWorkResponses();

    static LV2_Worker_Status scheduleWork (LV2_Worker_Schedule_Handle self, std::uint32_t size, const void* data);
    static LV2_Worker_Status respond (LV2_Worker_Respond_Handle self, std::uint32_t size, const void* data);

    Lv2World& world;
    const LilvPlugin* plugin;
    int blockLength;

    std::int32_t minBlock = 0, maxBlock = 0, nominalBlock = 0;
    float rate = 0.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Worker_Schedule schedule { this, scheduleWork };
    std::vector<LV2_Feature> featureData;
    std::vector<const LV2_Feature*> featureList;

    LilvInstance* instance = nullptr;
    const LV2_Worker_Interface* worker = nullptr;
    std::vector<std::vector<std::uint8_t>> pendingWork, workResponses;

    std::array<std::vector<float>, 2> outputs;
    std::vector<float> silence;
    std::vector<float> controlValues;                    // one per port; control ports point here
    std::vector<std::uint64_t> eventsIn, eventsOut;     // atom sequences, 8-byte aligned
    std::uint32_t eventsInPort = UINT32_MAX, eventsOutPort = UINT32_MAX;
    LV2_URID sequenceType, chunkType, midiType;
};

} // namespace kivo::peers
