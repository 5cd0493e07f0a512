#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/** An offline LV2 host for one instance of the only plug-in in a bundle, built on lilv as LV2 hosts
    are: it reads the bundle's description, instantiates the plug-in with the features a host offers,
    sends parameter changes as patch:Set messages on its control input, runs blocks and saves its
    state through the LV2 state interface. */
class LilvHost
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    /** Loads the bundle at `bundlePath`; `failure()` says why when there is no running instance. */
    explicit LilvHost (const std::string& bundlePath);
    ~LilvHost();

    LilvHost (const LilvHost&) = delete;
    LilvHost& operator= (const LilvHost&) = delete;

    const std::string& failure() const { return problem; }

    /** The writable parameter the description labels `label` ("Category"), empty when none is. */
    std::string parameterLabelled (const std::string& label) const;

    /** The URIs of the parameters the plug-in declares writable. */
    std::vector<std::string> writableParameters() const;

    /** What a host reads about a parameter from the description. */
    struct ParameterDescription
    {
        std::string symbol;    // as lilv gives it to hosts: its lv2:symbol, or one made of its URI
        std::string range;     // the URI of its rdfs:range
        std::optional<double> minimum, maximum, defaultValue;
        bool wholeLimits = false;   // minimum, maximum and default are integer literals
        std::vector<std::pair<double, std::string>> scalePoints;    // value and label, by value
    };
    ParameterDescription describe (const std::string& parameterUri) const;

    /** The value of the scale point labelled `label` of that parameter, when it has one. */
    std::optional<float> scalePointValue (const std::string& parameterUri, const std::string& label) const;

    /** Queues a patch:Set of the parameter for the next block, its value in the type the parameter's
        range names (atom:Int or atom:Float), as hosts that read the range send it. */
    void setParameter (const std::string& parameterUri, float value);

    void runBlock();

    /** The plug-in's saved state as the bytes it handed to the host, decoded from the text the
        state interface carries; empty when it saved none. */
    std::string savedState();

private:
    LV2_URID map (const char* uri);
    static LV2_URID mapFunction (LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmapFunction (LV2_URID_Unmap_Handle handle, LV2_URID urid);

    void connectPorts();
    void writeInputSequence();

    std::string problem;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;

    std::mutex uridLock;
    std::deque<std::string> uris; // URID n is uris[n - 1]; a deque keeps the strings in place
    LV2_URID_Map mapData { this, &LilvHost::mapFunction };
    LV2_URID_Unmap unmapData { this, &LilvHost::unmapFunction };

    std::int32_t blockLength = blockSize;
    float rate = (float) sampleRate;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureData;
    std::vector<const LV2_Feature*> features;

    std::vector<std::vector<float>> audioBuffers;
    std::vector<float> controlValues;
    static constexpr std::size_t sequenceBytes = 16384;
    std::vector<std::uint64_t> inputSequence, outputSequence; // 64-bit words keep atoms aligned
    LV2_Atom_Forge forge {};

    struct PendingSet
    {
        LV2_URID parameter;
        float value;
        bool integer;
    };
    std::vector<PendingSet> pending;
};
