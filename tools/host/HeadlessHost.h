#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

/** Loads a built VST3 bundle through JUCE's VST3 hosting and drives it the way a DAW would, without
    a display: parameters by name, MIDI at sample offsets, blocks of any size, state chunks. */
class HeadlessHost
{
public:
    /** Returns null and fills `error` when the bundle cannot be loaded. */
    static std::unique_ptr<HeadlessHost> load (const juce::File& bundle, juce::String& error);

    ~HeadlessHost();

    juce::AudioPluginInstance& plugin() { return *instance; }
    const juce::PluginDescription& description() const { return pluginDescription; }

    /** Stereo output, no input, as an instrument track gives it. */
    void prepare (double sampleRate, int maximumBlockSize);
    /** Renders from now on as a DAW's bounce does, offline (the plug-in may take its time), or in real
        time again. Takes effect with the next `prepare`, as hosts set it up. */
    void setOffline (bool offline);

    /** The host's transport, which the plug-in reads through its play head: rolling from timeline
        sample `from`, moving on with every block, or stopped (the default). */
    void play (std::int64_t from);
    void stop();
    double sampleRate() const { return rate; }

    /** The plug-in's own parameter with this name, or null. Host-side IDs are hashes. */
    juce::AudioProcessorParameter* parameter (const juce::String& name) const;
    /** Sets a parameter by name to a normalised value, as a host's automation does. */
    bool setParameter (const juce::String& name, float normalisedValue);
    /** Sets a choice parameter by its index. */
    bool setChoice (const juce::String& name, int index);

    /** Queues a MIDI message for the next processed block, at a sample offset inside it. */
    void sendMidi (const juce::MidiMessage& message, int sampleOffset = 0);

    /** Renders numSamples in blocks of at most the prepared block size, appending them to `out`
        when given; queued MIDI goes to the first block. */
    void process (int numSamples, juce::AudioBuffer<float>* out = nullptr);

    /** Renders one block of exactly this size with the queued MIDI, into `block` (resized). */
    void processBlock (juce::AudioBuffer<float>& block, int numSamples);

    /** The host's view of the state: JUCE's hosting wraps the plug-in's chunk in its own XML. */
    /** Called with true just before and false just after each call into the plug-in's audio
        callback, on the calling thread; tests watch the audio thread with it. */
    std::function<void (bool inAudioCallback)> onAudioCallback;

    juce::MemoryBlock getState();
    void setState (const juce::MemoryBlock& state);

    /** The plug-in's own chunk, as a VST3 host stores it for the component. */
    juce::MemoryBlock getPluginChunk();
    /** Hands exactly these bytes to the plug-in as its component state. */
    void setPluginChunk (const juce::MemoryBlock& chunk);

    /** Runs the host's message loop for a while, so the plug-in's deferred work can complete. */
    static void pump (int milliseconds);

private:
    HeadlessHost() = default;

    struct Transport : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override;
        bool used = false, playing = false;
        std::int64_t sample = 0;
        double rate = 48000.0;
    };
    Transport transport;

    juce::AudioPluginFormatManager formats;
    juce::PluginDescription pluginDescription;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::MidiBuffer pendingMidi, blockMidi;
    double rate = 0.0;
    int blockSize = 0;
};

/** Largest absolute sample of a buffer, or infinity when any sample is not finite. */
float peakOrInfinity (const juce::AudioBuffer<float>& buffer);
