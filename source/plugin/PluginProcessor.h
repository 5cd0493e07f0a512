#pragma once

#include "Parameters.h"
#include "Vst3StateGuard.h"

#include "instance/FirstSoundWait.h"
#include "instance/InstancePlayer.h"
#include "instance/Presses.h"
#include "instance/SoundJobs.h"
#include "instance/Wakeup.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

/** The object the host talks to: an adapter from the host's calls to the instance (source/instance).
    It has no editor: the host's generic parameter view is the whole user interface.

    Threads and what they touch:
    - audio thread: `processBlock` drives `player`, which takes the newest sound from the hand-over
      once per block without waiting; no sound is ever freed there.
    - message thread: state calls, and `handleAsyncUpdate`, which takes the presses, makes the first
      sound once the audio plays, turns the switches off again and releases the sounds whose fades
      are over. It runs only when asked: nothing polls. State calls wait for the jobs in flight, so a
      restored state is what the next block plays and a saved one names the sound about to play.
    - job thread (`sounds`): every sound, in press order, handed to the audio from there.
    - wakeup thread (`wakeup`): sleeps until another thread asks the message thread for work without
      being able to post a message itself (the audio thread), then posts it.
    - any thread: `parameterChanged`, which only counts presses and asks for the message thread.
    - offline rendering (`isNonRealtime()`): the audio thread takes the presses that came with a block
      and waits for the jobs in flight before it renders, and a transport start clears the synth, so
      a bounce is the same every time. In real time the audio thread never waits.

    No sound is made until the instance is about to play without a restored one: scanning, opening
    and restoring spend none of the user's codes. */
class KivoSynthProcessor final : public juce::AudioProcessor,
                                 public juce::VST3ClientExtensions,
                                 public juce::ChangeBroadcaster,
                                 private juce::AudioProcessorValueTreeState::Listener,
                                 private juce::AsyncUpdater
{
public:
    KivoSynthProcessor();
    ~KivoSynthProcessor() override;

    const juce::String getName() const override { return JucePlugin_Name; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 3.0; }

    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // Conformance checkers reject a program list whose only program has no name.
    const juce::String getProgramName (int index) override { return index == 0 ? "Default" : juce::String(); }
    void changeProgramName (int, const juce::String&) override {}

    bool isBusesLayoutSupported (const BusesLayout& layout) const override;
    void releaseResources() override {}

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The VST3 wrapper asks here first for each interface of its component: the state guard stands
        in front of the component, so a damaged chunk never reaches the wrapper's own reader. */
    std::int32_t queryIAudioProcessor (const Steinberg::TUID interfaceId, void** object) override
    {
        return stateGuard.query (interfaceId, object, getPlayHead());
    }

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;
    kivo::PressSettings pressSettings() const;
    /** Turns the switches that are on off again through the host, so the next click is a press, once
        the audio has finished a block begun after they were seen on. Message thread. */
    void releaseSwitches();
    /** Offline, before a block: the presses that came with it and a sound still on its way are done
        and handed to the audio first, so a bounce is the same every time. */
    void finishJobsBeforeOfflineBlock();
    void askForFirstSoundWhenDue (int numSamples, bool offline);
    kivo::Timeline timeline() const;

    juce::AudioProcessorValueTreeState parameters;
    const std::atomic<float>* modeValue = nullptr;
    const std::atomic<float>* categoryValue = nullptr;
    const std::atomic<float>* styleValue = nullptr;
    kivo::PressSwitches switches;
    std::atomic<bool> modeChanged { false };
    std::atomic<bool> restoringParameters { false };
    /** The host has prepared the instance to play: from then on a sound is due. */
    std::atomic<bool> prepared { false };
    /** Blocks the audio has finished; and from which count on the switches that are on may be turned
        off (0: none waits), two blocks after the last one came on, since the first may have begun
        before the click reached the instance. A VST3 host hands a click over twice while its transport stands, at once
        through the controller and again with the next block: a switch turned off in between would
        come on again and count a second press. */
    std::atomic<std::uint64_t> blocksDone { 0 }, releaseSwitchesFrom { 0 };
    static constexpr std::uint64_t blocksBeforeRelease = 2;
    /** Set by the audio thread once it has played a moment, or a note, before any sound exists (see
        `FirstSoundWait`); from then on the message thread makes the first sound whenever none is there
        or on its way. */
    std::atomic<bool> firstSoundWanted { false };
    kivo::FirstSoundWait firstSoundWait;

    kivo::SoundJobs sounds;
    kivo::InstancePlayer player { sounds.toAudio() };
    /** Wakes the message thread for what other threads ask of it: presses, the first sound, faded
        sounds to release. Nothing polls: an idle instance spends no time. */
    kivo::Wakeup wakeup { [this] { triggerAsyncUpdate(); } };
    kivo::Vst3StateGuard stateGuard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivoSynthProcessor)
};
