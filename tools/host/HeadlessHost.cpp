/*
 * Hosts one VST3 plug-in without a display. `load` finds the plug-in in a bundle, `prepare` fixes
 * rate, block size and a stereo layout, and then `process` or `processBlock` render audio. MIDI
 * queued by `sendMidi` is handed to the next block only. A `Transport` play head reports a sample
 * position that moves forward with each block while playing. State calls pass JUCE's XML-wrapped
 * state through, and the chunk calls wrap or unwrap the component's bytes inside it.
 */
#include "HeadlessHost.h"

#include <cmath>
#include <limits>

std::unique_ptr<HeadlessHost> HeadlessHost::load (const juce::File& bundle, juce::String& error)
{
    std::unique_ptr<HeadlessHost> host (new HeadlessHost());
    host->formats.addDefaultFormats();

    juce::OwnedArray<juce::PluginDescription> found;
    for (auto* format : host->formats.getFormats())
        if (format->getName() == "VST3")
            format->findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    host->pluginDescription = *found.getFirst();
    // These rate and block values are only for creation; `prepare` sets the ones that count.
    host->instance = host->formats.createPluginInstance (host->pluginDescription, 48000.0, 512, error);
    if (host->instance == nullptr)
        return nullptr;
    host->instance->setPlayHead (&host->transport);
    return host;
}

// Resources are released before the instance is destroyed, as `prepare` does before reconfiguring.
HeadlessHost::~HeadlessHost()
{
    if (instance != nullptr)
        instance->releaseResources();
    instance.reset();
}

// Must run before `process`, whose block size comes from here.
void HeadlessHost::prepare (double sampleRate, int maximumBlockSize)
{
    rate = sampleRate;
    blockSize = maximumBlockSize;
    instance->releaseResources();
    instance->disableNonMainBuses();
    auto layout = instance->getBusesLayout();
    // Only the main output bus is forced to stereo; an instrument with no outputs keeps its
    // layout.
    if (! layout.outputBuses.isEmpty())
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    instance->setBusesLayout (layout);
    instance->setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    instance->prepareToPlay (sampleRate, maximumBlockSize);
    // The play head divides by this rate: 96000 samples at 48000 Hz report 2.0 seconds.
    transport.rate = sampleRate;
}

void HeadlessHost::setOffline (bool offline)
{
    instance->setNonRealtime (offline);
}

void HeadlessHost::play (std::int64_t from)
{
    transport.used = true;
    transport.playing = true;
    transport.sample = from;
}

void HeadlessHost::stop()
{
    transport.playing = false;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> HeadlessHost::Transport::getPosition() const
{
    // A host that never rolled its transport tells nothing, as a plain test host did before; no tempo
    // either, so the plug-in keeps its own.
    if (! used)
        return {};
    PositionInfo position;
    position.setIsPlaying (playing);
    position.setTimeInSamples (sample);
    // Seconds come from the sample count and rate, e.g. sample 24000 at 48000 gives 0.5.
    position.setTimeInSeconds ((double) sample / rate);
    return position;
}

juce::AudioProcessorParameter* HeadlessHost::parameter (const juce::String& name) const
{
    // Linear search by display name (up to 1024 characters); the first match wins.
    for (auto* p : instance->getParameters())
        if (p->getName (1024) == name)
            return p;
    return nullptr;
}

bool HeadlessHost::setParameter (const juce::String& name, float normalisedValue)
{
    auto* p = parameter (name);
    if (p == nullptr)
        return false;
    // Wrapped in a gesture, as host automation sends it.
    p->beginChangeGesture();
    p->setValueNotifyingHost (normalisedValue);
    p->endChangeGesture();
    return true;
}

bool HeadlessHost::setChoice (const juce::String& name, int index)
{
    auto* p = parameter (name);
    if (p == nullptr || p->getNumSteps() < 2)
        return false;
    // Maps the index onto evenly spaced normalised steps: with 4 steps, index 2 becomes 2 / 3 ≈
    // 0.667.
    return setParameter (name, (float) index / (float) (p->getNumSteps() - 1));
}

void HeadlessHost::sendMidi (const juce::MidiMessage& message, int sampleOffset)
{
    pendingMidi.addEvent (message, sampleOffset);
}

void HeadlessHost::processBlock (juce::AudioBuffer<float>& block, int numSamples)
{
    block.setSize (2, numSamples, false, false, true);
    block.clear();
    blockMidi.clear();
    // Swapping empties the pending queue, so queued MIDI reaches only this block.
    blockMidi.swapWith (pendingMidi);
    if (onAudioCallback)
        onAudioCallback (true);
    instance->processBlock (block, blockMidi);
    if (onAudioCallback)
        onAudioCallback (false);
    // A stopped transport keeps its position; a playing one moves by the block just rendered.
    if (transport.playing)
        transport.sample += numSamples;
}

void HeadlessHost::process (int numSamples, juce::AudioBuffer<float>* out)
{
    // Rendered in pieces of at most `blockSize`: 1000 samples with 512 gives blocks of 512 and
    // 488.
    juce::AudioBuffer<float> block (2, blockSize);
    int done = 0;
    while (done < numSamples)
    {
        const int n = std::min (blockSize, numSamples - done);
        processBlock (block, n);
        if (out != nullptr)
        {
            const int start = out->getNumSamples();
            // Grows `out` keeping what it held, so repeated calls append.
            out->setSize (2, start + n, true, false, true);
            for (int channel = 0; channel < 2; ++channel)
                out->copyFrom (channel, start, block, channel, 0, n);
        }
        done += n;
    }
}

juce::MemoryBlock HeadlessHost::getState()
{
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    return state;
}

void HeadlessHost::setState (const juce::MemoryBlock& state)
{
    instance->setStateInformation (state.getData(), (int) state.getSize());
}

juce::MemoryBlock HeadlessHost::getPluginChunk()
{
    const auto state = getState();
    juce::MemoryBlock chunk;
    // Empty when the state is not JUCE's XML or has no IComponent child.
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        if (const auto* component = xml->getChildByName ("IComponent"))
            chunk.fromBase64Encoding (component->getAllSubText());
    return chunk;
}

void HeadlessHost::setPluginChunk (const juce::MemoryBlock& chunk)
{
    // Builds the same XML shape `getPluginChunk` unpacks, so the two round-trip.
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (state, wrapped);
    setState (wrapped);
}

void HeadlessHost::pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

float peakOrInfinity (const juce::AudioBuffer<float>& buffer)
{
    // Unlike `peakOf` in the tool tests, a non-finite sample yields infinity here, not NaN.
    float peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float x = buffer.getSample (channel, i);
            if (! std::isfinite (x))
                return std::numeric_limits<float>::infinity();
            peak = std::max (peak, std::abs (x));
        }
    return peak;
}
