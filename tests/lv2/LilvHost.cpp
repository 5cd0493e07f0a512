/*
 * Runs one LV2 plug-in offline the way a host does. The constructor loads the bundle into a lilv
 * world, instantiates the single plug-in with URID map and unmap, options and bounded block
 * length, connects every port to buffers this object owns, and activates it. parameterLabelled,
 * writableParameters, describe and scalePointValue only read the world's description. setParameter
 * queues patch:Set events that writeInputSequence forges into the input sequence, and runBlock
 * delivers them and then clears them. savedState calls the plug-in's save and decodes the string
 * it stores.
 */
#include "LilvHost.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{

/** A lilv node freed with its scope. */
struct Node
{
    LilvNode* node;
    explicit Node (LilvNode* n) : node (n) {}
    ~Node() { lilv_node_free (node); }
    // Copying is deleted so two Nodes never free the same lilv node.
    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;
    // Converts implicitly, so a Node can be passed straight to lilv calls that read a node.
    operator const LilvNode*() const { return node; }
};

/** Nodes found in the world, freed with their scope. */
struct Nodes
{
    // Used through its `nodes` member, since lilv's collection calls take the LilvNodes pointer
    // itself.
    LilvNodes* nodes;
    explicit Nodes (LilvNodes* n) : nodes (n) {}
    ~Nodes() { lilv_nodes_free (nodes); }
    Nodes (const Nodes&) = delete;
    Nodes& operator= (const Nodes&) = delete;
};

/** The framework's plug-ins save their state as text: the byte count, ".", then six bits per
    character, least significant bit first, from its own 64-character alphabet. */
std::string decodeFrameworkBase64 (const std::string& text)
{
    static constexpr std::string_view alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    // The decimal count before the dot sizes the result; no dot, or nothing before it, gives an
    // empty string.
    const auto dot = text.find ('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    const auto size = std::stoul (text.substr (0, dot));
    std::string bytes (size, '\0');
    // Counts every bit position written so far, so the k-th accepted character fills bits 6k to
    // 6k+5 of the output.
    std::size_t bit = 0;
    for (const auto c : text.substr (dot + 1))
    {
        const auto value = alphabet.find (c);
        // Characters outside the alphabet are skipped without using up any bits.
        if (value == std::string_view::npos)
            continue;
        // For a count of 2, a first character of value 5 (binary 000101) sets bits 0 and 2 of byte
        // 0; the third character's bits 16 and 17 fall past the end and are dropped by the bit / 8
        // < size test.
        for (std::size_t b = 0; b < 6; ++b, ++bit)
            if ((value >> b) & 1u && bit / 8 < size)
                bytes[bit / 8] = (char) (bytes[bit / 8] | (1 << (bit % 8)));
    }
    return bytes;
}

// Filled by storeState during a save: the URID of atom:String to filter by, and the text kept.
struct StoredState
{
    LV2_URID stringType;
    std::string text;
};

LV2_State_Status storeState (LV2_State_Handle handle, std::uint32_t, const void* value, std::size_t size,
                             std::uint32_t type, std::uint32_t)
{
    auto& stored = *static_cast<StoredState*> (handle);
    // Only string values are kept, each replacing the one before; strnlen cuts the text at the
    // first NUL within size.
    if (type == stored.stringType)
        stored.text.assign (static_cast<const char*> (value), strnlen (static_cast<const char*> (value), size));
    // Success is returned for every key, kept or not, so no value of another type makes the save
    // fail on the host's side.
    return LV2_STATE_SUCCESS;
}

} // namespace

LilvHost::LilvHost (const std::string& bundlePath)
{
    world = lilv_world_new();
    auto path = bundlePath;
    // lilv wants a bundle URI ending in a slash, so one is added when the path lacks it.
    if (path.back() != '/')
        path += '/';
    const Node bundle (lilv_new_file_uri (world, nullptr, path.c_str()));
    lilv_world_load_bundle (world, bundle);

    const auto* plugins = lilv_world_get_all_plugins (world);
    // With no plug-in or several, no instance is made and the destructor frees only the world.
    if (lilv_plugins_size (plugins) != 1)
    {
        problem = "the bundle at " + bundlePath + " does not describe exactly one plug-in";
        return;
    }
    plugin = lilv_plugins_get (plugins, lilv_plugins_begin (plugins));

    const auto intType = map (LV2_ATOM__Int);
    const auto floatType = map (LV2_ATOM__Float);
    // All three block-length options point at the one blockLength, so minimum, maximum and nominal
    // all equal blockSize; the all-zero entry ends the list, and map never hands out URID 0.
    options = {
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (blockLength), intType, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (blockLength), intType, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), sizeof (blockLength), intType, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_PARAMETERS__sampleRate), sizeof (rate), floatType, &rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    // The options feature points into options and the URID features into mapData and unmapData, so
    // none may move while the instance lives; boundedBlockLength carries no data.
    featureData = {
        { LV2_URID__map, &mapData },
        { LV2_URID__unmap, &unmapData },
        { LV2_OPTIONS__options, options.data() },
        { LV2_BUF_SIZE__boundedBlockLength, nullptr },
    };
    // features points into featureData, which is complete here and never changed afterwards, and
    // ends with the null entry an LV2 feature array needs.
    for (const auto& feature : featureData)
        features.push_back (&feature);
    features.push_back (nullptr);

    instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
    if (instance == nullptr)
    {
        problem = "the plug-in could not be instantiated";
        return;
    }
    // The forge must be ready before connectPorts, which writes the first input sequence with it.
    lv2_atom_forge_init (&forge, &mapData);
    connectPorts();
    lilv_instance_activate (instance);
}

LilvHost::~LilvHost()
{
    // instance is null when the constructor stopped early; a made instance is deactivated and
    // freed before the world that describes it.
    if (instance != nullptr)
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }
    lilv_world_free (world);
}

LV2_URID LilvHost::map (const char* uri)
{
    // The lock serialises map and unmap, which the plug-in may call through its features.
    const std::scoped_lock lock (uridLock);
    // URIDs are 1-based positions in uris: the first new URI gets 1, the next 2, and mapping the
    // first again finds it and returns 1.
    const auto found = std::find (uris.begin(), uris.end(), uri);
    if (found != uris.end())
        return (LV2_URID) (found - uris.begin()) + 1;
    uris.emplace_back (uri);
    return (LV2_URID) uris.size();
}

LV2_URID LilvHost::mapFunction (LV2_URID_Map_Handle handle, const char* uri)
{
    return static_cast<LilvHost*> (handle)->map (uri);
}

const char* LilvHost::unmapFunction (LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    auto& host = *static_cast<LilvHost*> (handle);
    const std::scoped_lock lock (host.uridLock);
    // Any URID outside 1 to the count of mapped URIs, 0 included, unmaps to null.
    return urid >= 1 && urid <= host.uris.size() ? host.uris[urid - 1].c_str() : nullptr;
}

void LilvHost::connectPorts()
{
    const Node audioPort (lilv_new_uri (world, LV2_CORE__AudioPort));
    const Node controlPort (lilv_new_uri (world, LV2_CORE__ControlPort));
    const Node atomPort (lilv_new_uri (world, LV2_ATOM__AtomPort));
    const Node inputPort (lilv_new_uri (world, LV2_CORE__InputPort));

    const auto portCount = lilv_plugin_get_num_ports (plugin);
    // Every buffer is sized here, before any pointer into it reaches the plug-in, and none is
    // resized afterwards while the plug-in holds those pointers.
    audioBuffers.resize (portCount);
    controlValues.assign (portCount, 0.0f);
    inputSequence.assign (sequenceBytes / sizeof (std::uint64_t), 0);
    outputSequence.assign (sequenceBytes / sizeof (std::uint64_t), 0);

    for (std::uint32_t index = 0; index < portCount; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);
        if (lilv_port_is_a (plugin, port, audioPort))
        {
            // Each audio port, input or output, gets its own zeroed block of blockSize samples.
            audioBuffers[index].assign (blockSize, 0.0f);
            lilv_instance_connect_port (instance, index, audioBuffers[index].data());
        }
        else if (lilv_port_is_a (plugin, port, controlPort))
        {
            LilvNode* defaultValue = nullptr;
            lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);
            // A control port starts at the default its description gives, or at 0 when it has
            // none.
            controlValues[index] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
            lilv_node_free (defaultValue);
            lilv_instance_connect_port (instance, index, &controlValues[index]);
        }
        else if (lilv_port_is_a (plugin, port, atomPort))
        {
            // Every atom input reads inputSequence and every atom output writes outputSequence.
            auto& sequence = lilv_port_is_a (plugin, port, inputPort) ? inputSequence : outputSequence;
            lilv_instance_connect_port (instance, index, sequence.data());
        }
    }
    // Gives the plug-in an empty, well-formed event sequence from its first block on.
    writeInputSequence();
}

std::string LilvHost::parameterLabelled (const std::string& label) const
{
    const Node writable (lilv_new_uri (world, LV2_PATCH__writable));
    const Node labelKey (lilv_new_uri (world, LILV_NS_RDFS "label"));
    // The objects of the plug-in's patch:writable statements; the first whose rdfs:label matches
    // exactly gives its URI.
    const Nodes parameters (lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), writable, nullptr));
    LILV_FOREACH (nodes, i, parameters.nodes)
    {
        const auto* parameter = lilv_nodes_get (parameters.nodes, i);
        const Node name (lilv_world_get (world, parameter, labelKey, nullptr));
        if (name.node != nullptr && lilv_node_as_string (name) == label)
            return lilv_node_as_uri (parameter);
    }
    return {};
}

std::vector<std::string> LilvHost::writableParameters() const
{
    const Node writable (lilv_new_uri (world, LV2_PATCH__writable));
    const Nodes parameters (lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), writable, nullptr));
    std::vector<std::string> uris;
    LILV_FOREACH (nodes, i, parameters.nodes)
        uris.emplace_back (lilv_node_as_uri (lilv_nodes_get (parameters.nodes, i)));
    return uris;
}

LilvHost::ParameterDescription LilvHost::describe (const std::string& parameterUri) const
{
    const Node parameter (lilv_new_uri (world, parameterUri.c_str()));
    const auto get = [&] (const char* key)
    {
        const Node property (lilv_new_uri (world, key));
        // Each lookup yields one value of the key, owned by the returned Node, or a null node when
        // the key is absent.
        return std::make_unique<Node> (lilv_world_get (world, parameter, property, nullptr));
    };
    ParameterDescription d;
    if (const Node symbol (lilv_world_get_symbol (world, parameter)); symbol.node != nullptr)
        d.symbol = lilv_node_as_string (symbol);
    // A range given as anything but a URI leaves range empty.
    if (const auto range = get (LILV_NS_RDFS "range"); range->node != nullptr && lilv_node_is_uri (*range))
        d.range = lilv_node_as_uri (*range);
    d.wholeLimits = true;
    const auto number = [&] (const char* key, std::optional<double>& into)
    {
        const auto value = get (key);
        // wholeLimits stays true only if all three limits are present as integer literals: a
        // default of 0.5 makes it false while defaultValue still becomes 0.5, and a missing
        // maximum makes it false and leaves maximum empty.
        d.wholeLimits = d.wholeLimits && value->node != nullptr && lilv_node_is_int (*value);
        if (value->node != nullptr && (lilv_node_is_int (*value) || lilv_node_is_float (*value)))
            into = lilv_node_as_float (*value);
    };
    number (LV2_CORE__minimum, d.minimum);
    number (LV2_CORE__maximum, d.maximum);
    number (LV2_CORE__default, d.defaultValue);

    const Node scalePointKey (lilv_new_uri (world, LV2_CORE__scalePoint));
    const Node labelKey (lilv_new_uri (world, LILV_NS_RDFS "label"));
    const Node valueKey (lilv_new_uri (world, LILV_NS_RDF "value"));
    const Nodes points (lilv_world_find_nodes (world, parameter, scalePointKey, nullptr));
    LILV_FOREACH (nodes, i, points.nodes)
    {
        const auto* point = lilv_nodes_get (points.nodes, i);
        const Node name (lilv_world_get (world, point, labelKey, nullptr));
        const Node value (lilv_world_get (world, point, valueKey, nullptr));
        // Points lacking a label or a value are left out.
        if (name.node != nullptr && value.node != nullptr)
            d.scalePoints.emplace_back (lilv_node_as_float (value), lilv_node_as_string (name));
    }
    // Sorting the pairs orders points by value, then by label among equal values, whatever order
    // lilv returned them in.
    std::sort (d.scalePoints.begin(), d.scalePoints.end());
    return d;
}

std::optional<float> LilvHost::scalePointValue (const std::string& parameterUri, const std::string& label) const
{
    const Node parameter (lilv_new_uri (world, parameterUri.c_str()));
    const Node scalePointKey (lilv_new_uri (world, LV2_CORE__scalePoint));
    const Node labelKey (lilv_new_uri (world, LILV_NS_RDFS "label"));
    const Node valueKey (lilv_new_uri (world, LILV_NS_RDF "value"));
    const Nodes points (lilv_world_find_nodes (world, parameter, scalePointKey, nullptr));
    LILV_FOREACH (nodes, i, points.nodes)
    {
        const auto* point = lilv_nodes_get (points.nodes, i);
        const Node name (lilv_world_get (world, point, labelKey, nullptr));
        const Node value (lilv_world_get (world, point, valueKey, nullptr));
        // The first point carrying that label gives the value; when none does the result is empty.
        if (name.node != nullptr && value.node != nullptr && lilv_node_as_string (name) == label)
            return lilv_node_as_float (value);
    }
    return std::nullopt;
}

void LilvHost::setParameter (const std::string& parameterUri, float value)
{
    const Node parameter (lilv_new_uri (world, parameterUri.c_str()));
    const Node rangeKey (lilv_new_uri (world, LILV_NS_RDFS "range"));
    const Node integerRange (lilv_new_uri (world, LV2_ATOM__Int));
    // True only when the description states rdfs:range atom:Int for this parameter; any other
    // range is sent as a float.
    const bool integer = lilv_world_ask (world, parameter, rangeKey, integerRange);
    // The parameter's URI is mapped to the URID that patch:property carries, and the sequence is
    // rebuilt at once so it holds every set queued since the last block.
    pending.push_back ({ map (parameterUri.c_str()), value, integer });
    writeInputSequence();
}

void LilvHost::writeInputSequence()
{
    // The buffer is rewritten from its start each time, so it holds exactly the queued sets, in
    // queue order.
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (inputSequence.data()), sequenceBytes);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);
    for (const auto& set : pending)
    {
        // Every event is stamped at frame 0 of the block.
        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object (&forge, &object, 0, map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, set.parameter);
        lv2_atom_forge_key (&forge, map (LV2_PATCH__value));
        // Integer values go to the nearest whole number: 2.4 is sent as 2, 2.5 as 3.
        if (set.integer)
            lv2_atom_forge_int (&forge, (std::int32_t) std::lround (set.value));
        else
            lv2_atom_forge_float (&forge, set.value);
        lv2_atom_forge_pop (&forge, &object);
    }
    lv2_atom_forge_pop (&forge, &sequence);
}

void LilvHost::runBlock()
{
    // The plug-in writes its messages into the output sequence; the host says how much room it has.
    auto* output = reinterpret_cast<LV2_Atom*> (outputSequence.data());
    // Set again before every run, since the plug-in replaces this header with the sequence it
    // writes.
    output->type = map (LV2_ATOM__Chunk);
    output->size = (std::uint32_t) (sequenceBytes - sizeof (LV2_Atom));

    lilv_instance_run (instance, blockSize);

    // The sets have now been delivered; clearing them and rewriting leaves an empty input, so the
    // next block does not send them again.
    pending.clear();
    writeInputSequence();
}

std::string LilvHost::savedState()
{
    const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    // Without the state interface or a save function the result is empty, as it is after a failed
    // save.
    if (state == nullptr || state->save == nullptr)
        return {};
    StoredState stored { map (LV2_ATOM__String), {} };
    if (state->save (lilv_instance_get_handle (instance), storeState, &stored,
                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data()) != LV2_STATE_SUCCESS)
        return {};
    // Only the last string the plug-in stored is decoded.
    return decodeFrameworkBase64 (stored.text);
}
