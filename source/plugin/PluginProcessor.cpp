#include "PluginProcessor.h"

#include "StateChunk.h"

#include "instance/InstanceIdentity.h"
#include "instance/LiveRuntimes.h"

#include <algorithm>

namespace
{

/** How long a state call or an offline block waits for the sound it needs; a sound takes well under
    a second, a sanitizer build on a busy machine several. */
constexpr std::chrono::milliseconds jobPatience { 60000 };

const char* const listenedParameters[] { parameterIds::newSound, parameterIds::moreLike, parameterIds::undo,
                                         parameterIds::redo, parameterIds::mode };

/** Every run of an instance's work on the message thread, for the test that an idle one sleeps. */
std::atomic<int> messageThreadWakes { 0 };

void logProblem (const std::string& message)
{
    juce::Logger::writeToLog ("Kivo: " + juce::String (message));
}

} // namespace

/** How many sound runtimes made by the instances in this process are alive: the current sound of each
    instance, plus those still fading or being built. Exported for tests and diagnostics, which look it
    up in the loaded bundle by name. */
extern "C" __attribute__ ((visibility ("default"))) int kivoLiveSoundRuntimes()
{
    return kivo::liveSoundRuntimes();
}

/** How often the instances in this process have woken their message thread for work. Exported for
    tests, like the count above. */
extern "C" __attribute__ ((visibility ("default"))) int kivoMessageThreadWakes()
{
    return messageThreadWakes.load();
}

KivoSynthProcessor::KivoSynthProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, parameterTreeType, createParameterLayout()),
      sounds (kivo::loadInstanceIdentity(), logProblem, [this] { sendChangeMessage(); })
{
    modeValue = parameters.getRawParameterValue (parameterIds::mode);
    categoryValue = parameters.getRawParameterValue (parameterIds::category);
    styleValue = parameters.getRawParameterValue (parameterIds::style);

    for (const auto* id : listenedParameters)
        parameters.addParameterListener (id, this);

    // No sound yet: a host that scans the plug-in, or restores a project into it, must not spend one
    // of the user's codes. The first sound comes when the instance is about to play without one.
}

KivoSynthProcessor::~KivoSynthProcessor()
{
    for (const auto* id : listenedParameters)
        parameters.removeParameterListener (id, this);
    wakeup.stop();
    cancelPendingUpdate();
}

bool KivoSynthProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    return layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

//==============================================================================
// Switches

void KivoSynthProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Any thread, the audio thread included (automation arrives there): only atomics here. A move on
    // another thread wakes the message thread through `wakeup`, since posting a message from the
    // audio thread could wait on the queue's lock; offline, the next block takes the press itself.
    if (const auto press = pressOf (parameterID))
    {
        switches.moved (*press, switchIsOn (newValue), restoringParameters);
        // Two blocks on: the first may have begun before the click reached the instance.
        if (switchIsOn (newValue))
            releaseSwitchesFrom = blocksDone + blocksBeforeRelease;
    }
    else if (parameterID == parameterIds::mode)
        modeChanged = true;
    else
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
        triggerAsyncUpdate();
    else
        wakeup.signal();
}

kivo::PressSettings KivoSynthProcessor::pressSettings() const
{
    return { modeOf (modeValue), categoryCodeOf (categoryValue), styleCodeOf (styleValue) };
}

void KivoSynthProcessor::handleAsyncUpdate()
{
    // Everything another thread may have asked for: each step finds nothing to do when nothing was.
    ++messageThreadWakes;
    sounds.toAudio().releaseFaded();
    kivo::takePresses (switches, sounds, pressSettings());
    releaseSwitches();
    if (firstSoundWanted)
        kivo::makeFirstSoundIfDue (sounds, pressSettings());
    if (modeChanged.exchange (false))
        sendChangeMessage();
}

void KivoSynthProcessor::releaseSwitches()
{
    // Hosts show the switches as latching buttons: turned off again, every click is a press. The
    // move to off counts as no press, and a project being restored keeps its switches as saved.
    if (restoringParameters || isNonRealtime())
        return;
    constexpr const char* switchIds[] { parameterIds::newSound, parameterIds::moreLike, parameterIds::undo, parameterIds::redo };
    const auto isOn = [this] (const char* id)
    {
        const auto* parameter = parameters.getParameter (id);
        return parameter != nullptr && switchIsOn (parameter->getValue());
    };
    auto from = releaseSwitchesFrom.load();
    if (std::none_of (std::begin (switchIds), std::end (switchIds), isOn))
    {
        releaseSwitchesFrom.compare_exchange_strong (from, 0);     // the host turned them off: nothing waits
        return;
    }
    if (from == 0)      // on since a restore, which counted no press
        releaseSwitchesFrom.compare_exchange_strong (from, blocksDone + blocksBeforeRelease);
    if (blocksDone < releaseSwitchesFrom)
        return;     // the audio thread asks for the message thread again when the blocks are done
    releaseSwitchesFrom = 0;
    for (const auto* id : switchIds)
        if (isOn (id))
        {
            auto* parameter = parameters.getParameter (id);
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (0.0f);
            parameter->endChangeGesture();
        }
}

//==============================================================================
// Audio

void KivoSynthProcessor::prepareToPlay (double sampleRate, int)
{
    prepared = true;
    firstSoundWait.prepare (sampleRate);
    auto [runtime, material] = sounds.forAudio();
    player.prepare (sampleRate, std::move (runtime), std::move (material));
    sounds.followRate (sampleRate);
}

void KivoSynthProcessor::reset()
{
    player.reset();
}

void KivoSynthProcessor::finishJobsBeforeOfflineBlock()
{
    // Offline the audio thread may wait: the render is the same however fast the machine is.
    kivo::takePresses (switches, sounds, pressSettings());
    kivo::makeFirstSoundIfDue (sounds, pressSettings());
    if (sounds.jobsPending())
        sounds.waitForJobs (jobPatience);
}

void KivoSynthProcessor::askForFirstSoundWhenDue (int numSamples, bool offline)
{
    // Offline the block itself made it, if it was due.
    if (! offline && firstSoundWait.blockDone (numSamples) && ! sounds.soundDecided() && ! firstSoundWanted.exchange (true))
        wakeup.signal();             // the message thread makes it: nothing here may wait or post
}

kivo::Timeline KivoSynthProcessor::timeline() const
{
    kivo::Timeline now;
    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
        {
            now.playing = position->getIsPlaying();
            if (const auto sample = position->getTimeInSamples())
                now.sample = *sample;
            if (const auto bpm = position->getBpm())
                now.bpm = *bpm;
        }
    return now;
}

void KivoSynthProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    buffer.clear();
    const int n = buffer.getNumSamples();
    const bool offline = isNonRealtime();
    if (offline)
        finishJobsBeforeOfflineBlock();
    player.beginBlock (timeline(), n, offline);

    if (buffer.getNumChannels() < 1)
    {
        askForFirstSoundWhenDue (n, offline);
        return;
    }
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : left;

    const auto mode = modeOf (modeValue);
    int cursor = 0;
    for (const auto event : midi)
    {
        const int t = juce::jlimit (0, n, event.samplePosition);
        if (t > cursor)
        {
            player.render (mode, left, right, cursor, t);
            cursor = t;
        }
        if (player.dispatch (mode, event.data, event.numBytes))
            firstSoundWait.noteStarted();
    }
    if (cursor < n)
        player.render (mode, left, right, cursor, n);
    askForFirstSoundWhenDue (n, offline);
    // Once a press's blocks are done, one wake: the message thread turns the switch off then, or, if
    // it looked in between, already did. Offline it leaves the switch on, and asking again each block
    // would only wake it for nothing.
    const bool faded = player.endBlock();
    const auto done = ++blocksDone;
    if (faded || done == releaseSwitchesFrom.load())
        wakeup.signal();             // replaced sounds whose fades are over, and switches to turn off
}

//==============================================================================
// State

void KivoSynthProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    // The state names the sound the instance plays or is about to play: a project saved before the
    // first sound arrived reopens as that sound, not as another one each time. Before the host has
    // prepared the instance no sound is due: VST3 hosts read the state of every instance they make,
    // scanners included.
    if (prepared)
        kivo::makeFirstSoundIfDue (sounds, pressSettings());
    if (sounds.jobsPending())
        sounds.waitForJobs (jobPatience);

    const auto material = sounds.material();
    const auto history = sounds.history();
    writeStateChunk (parameters.copyState(), sounds.patch(), material.get(), destination, &history,
                     sounds.libraryProblem(), sounds.identityProblem());
}

void KivoSynthProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto restored = readStateChunk (data, sizeInBytes, sounds.key());
    if (! restored)
        return;

    if (restored->tree.hasType (parameterTreeType))
    {
        restoringParameters = true;
        parameters.replaceState (restored->tree);
        restoringParameters = false;
    }
    sendChangeMessage();

    // A state saved before any sound existed names none: the instance makes its first sound as if
    // nothing had been restored.
    if (restored->patch.code.empty() && restored->history.empty())
        return;
    sounds.restore ({ restored->patch, restored->melody, restored->kit }, std::move (restored->history),
                    restored->historyPosition);
    // The restored sound is what the next block plays, whether the host plays in real time or renders
    // a bounce straight away.
    sounds.waitForJobs (jobPatience);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KivoSynthProcessor();
}
