#pragma once

#include "Parameters.h"

#include "instance/InstancePlayer.h"
#include "instance/Presses.h"
#include "instance/SoundJobs.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

/** The object the host talks to: an adapter from the host's calls to the instance (source/instance).
    It has no editor: the host's generic parameter view is the whole user interface.

    Threads and what they touch:
    - audio thread: `processBlock` drives `player`, which takes the newest sound from the hand-over
      once per block without waiting; no sound is ever freed there.
    - message thread: state calls, and a timer that takes presses made on other threads, asks for the
      first sound once the audio plays, turns the switches off again and releases the sounds whose
      fades are over. State calls wait for the jobs in flight, so a restored state is what the next
      block plays and a saved one names the sound about to play.
    - job thread (`sounds`): every sound, in press order, handed to the audio from there.
    - any thread: `parameterChanged`, which only counts presses; only on the message thread does it
      wake it at once.
    - offline rendering (`isNonRealtime()`): the audio thread takes the presses that came with a block
      and waits for the jobs in flight before it renders, and a transport start clears the synth, so
      a bounce is the same every time. In real time the audio thread never waits.

    No sound is made until the instance is about to play without a restored one: scanning, opening
    and restoring spend none of the user's codes. */
class KivoSynthProcessor final : public juce::AudioProcessor,
                                 public juce::ChangeBroadcaster,
                                 private juce::AudioProcessorValueTreeState::Listener,
                                 private juce::AsyncUpdater,
                                 private juce::Timer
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

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;
    kivo::PressSettings pressSettings() const;
    /** Turns the switches that are on off again through the host, so the next click is a press.
        Message thread. */
    void releaseSwitches();
    /** Offline, before a block: the presses that came with it and a sound still on its way are done
        and handed to the audio first, so a bounce is the same every time. */
    void finishJobsBeforeOfflineBlock();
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
    /** Set by the audio thread when it plays before any sound exists; the message thread's timer
        makes the first sound. */
    std::atomic<bool> firstSoundWanted { false };

    kivo::SoundJobs sounds;
    kivo::InstancePlayer player { sounds.toAudio() };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivoSynthProcessor)
};
