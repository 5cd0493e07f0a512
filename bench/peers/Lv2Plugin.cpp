/*
 * Hosts an LV2 instrument offline through lilv. Lv2World holds the lilv world and the URID map.
 * Lv2Plugin builds options and features that point into its own fields, instantiates the plug-in
 * with them, connects every port to its own buffers and activates it. Each run writes the block's
 * MIDI into the input sequence, runs the instance, then delivers the worker's responses, so the
 * object must stay at one address for the instance's life.
 */
#include "Lv2Plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/parameters/parameters.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace kivo::peers
{

namespace
{
// Room for a block's events in either direction; plug-ins made with one common framework ask for
// about 8.5 kB (rsz:minimumSize) to report their parameters.
constexpr std::size_t atomBufferBytes = 1 << 16;

// Frees the owned lilv node when it leaves scope; copying is deleted so it is freed once.
struct Node
{
    explicit Node (LilvNode* n) : node (n) {}
    ~Node() { lilv_node_free (node); }
    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;
    LilvNode* node;
};
} // namespace

Lv2World::Lv2World() : world (lilv_world_new())
{
    lilv_world_load_all (world);
}

Lv2World::~Lv2World() { lilv_world_free (world); }

void Lv2World::loadBundle (const std::string& folder)
{
    // A bundle's URI is its folder's, ending in a slash.
    const auto path = folder.ends_with ('/') ? folder : folder + "/";
    const Node uri { lilv_new_file_uri (world, nullptr, path.c_str()) };
    lilv_world_load_bundle (world, uri.node);
}

const LilvPlugin* Lv2World::find (const std::string& uri) const
{
    const Node node { lilv_new_uri (world, uri.c_str()) };
    return lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node.node);
}

// Features are filled in before instantiation because the plug-in reads them there. The worker
// interface is asked for only afterwards, and ports are connected before activation.
Lv2Plugin::Lv2Plugin (Lv2World& w, const LilvPlugin* p, double sampleRate, int length,
                      const std::map<std::string, float>& controls)
    : world (w), plugin (p), blockLength (length)
{
    if (plugin == nullptr)
        throw std::runtime_error ("plug-in not found");

    auto& urids = world.urids();
    sequenceType = urids.map (LV2_ATOM__Sequence);
    chunkType = urids.map (LV2_ATOM__Chunk);
    midiType = urids.map (LV2_MIDI__MidiEvent);

    // The plug-in is told any block length from 1 to the one given; run refuses longer blocks.
    minBlock = 1;
    maxBlock = nominalBlock = length;
    rate = (float) sampleRate;
    const auto intType = urids.map (LV2_ATOM__Int);
    const auto floatType = urids.map (LV2_ATOM__Float);
    // Each option points at a field of this object, and the list ends with an all-zero entry as
    // LV2 option arrays do.
    options = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (std::int32_t), intType, &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (std::int32_t), intType, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (std::int32_t), intType, &nominalBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), floatType, &rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    // The bounded block length feature carries no data: offering it is the promise that run keeps.
    featureData = {
        { LV2_URID__map, urids.mapFeature() },
        { LV2_URID__unmap, urids.unmapFeature() },
        { LV2_OPTIONS__options, options.data() },
        { LV2_BUF_SIZE__boundedBlockLength, nullptr },
        { LV2_WORKER__schedule, &schedule },
    };
    // featureList points into featureData and ends with null; featureData must not grow afterwards
    // or those pointers dangle.
    for (const auto& f : featureData)
        featureList.push_back (&f);
    featureList.push_back (nullptr);

    for (auto& out : outputs)
        out.assign ((std::size_t) length, 0.0f);
    silence.assign ((std::size_t) length, 0.0f);
    // Stored as 64-bit words so the atom buffers stay 8-byte aligned: 65536 bytes make 8192 words.
    eventsIn.assign (atomBufferBytes / sizeof (std::uint64_t), 0);
    eventsOut.assign (atomBufferBytes / sizeof (std::uint64_t), 0);

    instance = lilv_plugin_instantiate (plugin, sampleRate, featureList.data());
    if (instance == nullptr)
        throw std::runtime_error (std::string ("could not instantiate ") + lilv_node_as_uri (lilv_plugin_get_uri (plugin)));
    // Stays null when the plug-in has no worker interface.
    worker = static_cast<const LV2_Worker_Interface*> (extension (LV2_WORKER__interface));

    connectPorts (controls);
    lilv_instance_activate (instance);
}

Lv2Plugin::~Lv2Plugin()
{
    if (instance == nullptr)
        return;
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
}

void Lv2Plugin::connectPorts (const std::map<std::string, float>& controls)
{
    auto& lw = *world.lilv();
    const Node audio { lilv_new_uri (&lw, LV2_CORE__AudioPort) };
    const Node control { lilv_new_uri (&lw, LV2_CORE__ControlPort) };
    const Node atom { lilv_new_uri (&lw, LV2_ATOM__AtomPort) };
    const Node input { lilv_new_uri (&lw, LV2_CORE__InputPort) };

    const auto count = lilv_plugin_get_num_ports (plugin);
    std::vector<float> defaults (count), minimum (count), maximum (count);
    lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), defaults.data());
    // Sized once before any port is connected, so the addresses handed out below stay valid.
    controlValues.assign (count, 0.0f);

    std::size_t audioOut = 0;
    // Each matched symbol is erased; whatever is left at the end names no control input and fails.
    std::map<std::string, float> unused = controls;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);
        const bool isInput = lilv_port_is_a (plugin, port, input.node);
        const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));

        if (lilv_port_is_a (plugin, port, audio.node))
        {
            // Every audio input shares the one silent buffer; outputs go to left then right in
            // port order.
            if (isInput)
                lilv_instance_connect_port (instance, i, silence.data());
            else if (audioOut < outputs.size())
                lilv_instance_connect_port (instance, i, outputs[audioOut++].data());
            else
                throw std::runtime_error ("more than two audio outputs: " + symbol);
        }
        else if (lilv_port_is_a (plugin, port, control.node))
        {
            // Default, else minimum, else 0: a port with no default and a minimum of 0.2 starts at
            // 0.2.
            float value = std::isnan (defaults[i]) ? (std::isnan (minimum[i]) ? 0.0f : minimum[i]) : defaults[i];
            // Only input controls take a set value; an output control with the same symbol leaves
            // it unused, which throws below.
            if (const auto set = unused.find (symbol); isInput && set != unused.end())
            {
                value = set->second;
                unused.erase (set);
            }
            controlValues[i] = value;
            lilv_instance_connect_port (instance, i, &controlValues[i]);
        }
        else if (lilv_port_is_a (plugin, port, atom.node))
        {
            // The event output is optional; with several atom ports of one direction, the last one
            // is kept.
            auto& buffer = isInput ? eventsIn : eventsOut;
            (isInput ? eventsInPort : eventsOutPort) = i;
            lilv_instance_connect_port (instance, i, buffer.data());
        }
        else
        {
            throw std::runtime_error ("port of a kind this host does not offer: " + symbol);
        }
    }
    if (audioOut != outputs.size())
        throw std::runtime_error ("not a stereo instrument");
    if (eventsInPort == UINT32_MAX)
        throw std::runtime_error ("no event input");
    if (! unused.empty())
        throw std::runtime_error ("no control input named " + unused.begin()->first);
}

void Lv2Plugin::writeEvents (std::span<const MidiEvent> events)
{
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (eventsIn.data());
    sequence->atom.type = sequenceType;
    // An empty sequence's size covers just its body header, the unit and pad fields.
    sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
    sequence->body.unit = 0;
    sequence->body.pad = 0;
    for (const auto& e : events)
    {
        // Each event is padded to 8 bytes: a 16-byte event header plus 3 MIDI bytes is 19, padded
        // to 24.
        const auto bytes = (std::uint32_t) lv2_atom_pad_size (sizeof (LV2_Atom_Event) + e.bytes.size());
        // The check counts the outer atom header too, so the sequence never runs past the buffer.
        if (sizeof (LV2_Atom) + sequence->atom.size + bytes > atomBufferBytes)
            throw std::runtime_error ("too many events for one block");
        auto* event = lv2_atom_sequence_end (&sequence->body, sequence->atom.size);
        event->time.frames = e.frame;
        event->body.size = (std::uint32_t) e.bytes.size();
        event->body.type = midiType;
        std::memcpy (event + 1, e.bytes.data(), e.bytes.size());
        sequence->atom.size += bytes;
    }

    if (eventsOutPort != UINT32_MAX)
    {
        // An output sequence starts each block as a chunk announcing the room the plug-in may fill.
        auto* out = reinterpret_cast<LV2_Atom*> (eventsOut.data());
        out->type = chunkType;
        out->size = (std::uint32_t) (atomBufferBytes - sizeof (LV2_Atom));
    }
}

void Lv2Plugin::run (int frames, std::span<const MidiEvent> events)
{
    // A longer block would break the maximum block length given in the options.
    if (frames > blockLength)
        throw std::runtime_error ("block longer than the length the plug-in was promised");
    writeEvents (events);
    lilv_instance_run (instance, (std::uint32_t) frames);
    // Responses from work scheduled during this block are handed over after it, outside run.
    deliverWorkResponses();
}

void Lv2Plugin::deliverWorkResponses()
{
    // Work scheduled before the worker interface was known (during instantiation) is done now.
    for (auto& work : pendingWork)
        if (worker != nullptr)
            worker->work (handle(), respond, this, (std::uint32_t) work.size(), work.data());
    pendingWork.clear();

    if (worker == nullptr)
        return;
    // A response may schedule more work, which adds responses: index, not iterators.
    for (std::size_t i = 0; i < workResponses.size(); ++i)
    {
        // Copied, not referenced: a response that schedules work can grow workResponses and move
        // its storage.
        const auto response = workResponses[i];
        worker->work_response (handle(), (std::uint32_t) response.size(), response.data());
    }
    workResponses.clear();
    // end_run is optional in the interface and is called once per block, after every response.
    if (worker->end_run != nullptr)
        worker->end_run (handle());
}

LV2_Worker_Status Lv2Plugin::scheduleWork (LV2_Worker_Schedule_Handle self, std::uint32_t size, const void* data)
{
    auto& host = *static_cast<Lv2Plugin*> (self);
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    if (host.worker == nullptr)
    {
        host.pendingWork.emplace_back (bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }
    // With the worker known, the work runs at once on the caller's thread; its responses wait in
    // workResponses.
    return host.worker->work (host.handle(), respond, self, size, data);
}

LV2_Worker_Status Lv2Plugin::respond (LV2_Worker_Respond_Handle self, std::uint32_t size, const void* data)
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    // Keeps its own copy of the bytes until deliverWorkResponses hands them back.
    static_cast<Lv2Plugin*> (self)->workResponses.emplace_back (bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
}

const void* Lv2Plugin::extension (const char* uri) const
{
    return lilv_instance_get_extension_data (instance, uri);
}

LV2_Handle Lv2Plugin::handle() const { return lilv_instance_get_handle (instance); }

} // namespace kivo::peers
