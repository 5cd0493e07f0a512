#pragma once

#include "DrumSlots.h"
#include "HandOver.h"
#include "Parameters.h"
#include "PressSwitches.h"
#include "PreviewData.h"

#include "engine/Synth.h"
#include "SoundSession.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

/** What jobs and deferred calls share with the processor by reference counting, so that a job that
    outlives the processor never reads its members: whether the processor still lives, the sample
    rate kits are made for, and the mode. */
struct ProcessorContext
{
    /** Held while the flag is cleared and while a deferred call runs, so that the processor is never
        destroyed under a completion running on another thread. */
    std::mutex lifeLock;
    std::atomic<bool> alive { true };
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<int> mode { (int) Mode::synth };
    /** Sound jobs asked for and not yet finished: a job that finishes while newer ones wait hands
        nothing to the audio, so a quick run of presses is heard as its last one. */
    std::atomic<int> queuedJobs { 0 };
};

/** The object the host talks to. It has no editor: the host's generic parameter view is the whole
    user interface.

    Threads and what they touch:
    - audio thread: `processBlock` owns `synth`, `audioPreview` and `drumSlots`; it takes what
      `toAudio` holds once per block without waiting, and the runtimes the synth replaces leave
      through it (see `HandOver`), so no runtime is ever freed on the audio thread.
    - message thread: actions, commits, state calls; `patchLock` guards
      `currentPatch`, `currentRuntime`, `currentPreview` and the rate rebuild under way. Commits post
      to `toAudio`; they and a timer release the runtimes that have faded.
    - pool thread ("Pool"): every sound job, in press order: taking codes from the identity file,
      generation, analysis, the Undo history and the sound library (all in `session`), runtime and kit
      building; it reads only what its job carries, `session` and `context`.
    - any thread: `parameterChanged`, which only counts presses and wakes the message thread.

    Kits follow the rate the audio runs at: whenever a job completes and whenever `prepareToPlay`
    runs, a current kit made for another rate is synthesised again from the same values on the pool
    thread and handed over like a new kit; the old kit plays until then. The rebuild takes no job
    slot in the queue of sound jobs, so it never makes a sound job stale, and it is dropped if another sound arrived first
    (that sound's completion asks again). */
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
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Starts a new-sound job; category -1 lets the generator choose. Message thread. */
    void generateNew (int category);
    /** Starts a variation job from the current patch. Message thread. */
    void moreLikeThis();
    /** Starts a job that gives the current sound a new kit and groove. Message thread. */
    void newKit();
    /** Start jobs that step back or forward through the instance's sounds. Message thread. */
    void undo();
    void redo();

    kivo::Patch getPatch() const;
    std::shared_ptr<const PreviewData> getPreview() const;

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    void newSoundAction();
    void moreLikeAction();
    void undoAction();
    void redoAction();
    /** Gives `identity` its key; what the user must hear about the identity file, if anything. */
    std::string obtainKey();

    /** The end of a sound job on the job thread: builds what the audio needs of the newest job's
        sound and posts it to the message thread. */
    void handOver (const std::shared_ptr<ProcessorContext>& context, SoundSession& session,
                   std::optional<kivo::Sound> sound);
    /** Hands a job's result to the audio. Message thread. */
    void complete (BuildResult result);
    void commit (const kivo::Patch& patch, std::shared_ptr<const kivo::PatchRuntime> runtime,
                 std::shared_ptr<const PreviewData> preview);

    /** Queues a sound job: `action` runs on the job thread with the session and returns the sound
        now current, or nothing when it changes nothing. The newest job builds what changed (runtime,
        kit) and hands it over; one that finishes while newer ones wait hands nothing over. */
    void startSoundJob (std::function<std::optional<kivo::Sound> (SoundSession&)> action);

    void renderSegment (Mode mode, const PreviewData* preview, float* left, float* right, int from, int to);
    void dispatch (Mode mode, const PreviewData* preview, const juce::uint8* data, int size);
    /** Takes the newest sound from `toAudio`; hits of a kit rebuilt for the rate ring on. Audio thread. */
    void pickUpHandOver();
    void timerCallback() override;

    /** Starts a rebuild of the current kit when it was made for another rate than the audio's. */
    void followSampleRate();
    void completeRateRebuild (const std::shared_ptr<const PreviewData>& base, std::shared_ptr<const PreviewData> rebuilt);

    juce::AudioProcessorValueTreeState parameters;
    std::shared_ptr<ProcessorContext> context = std::make_shared<ProcessorContext>();
    const std::atomic<float>* modeValue = nullptr;
    const std::atomic<float>* categoryValue = nullptr;
    const std::atomic<float>* styleValue = nullptr;
    PressSwitches switches;
    std::atomic<bool> modeChanged { false };
    std::atomic<bool> restoringParameters { false };
    Identity identity;
    /** The job thread's own: counters, generator, Undo history, sound library. */
    std::shared_ptr<SoundSession> session;
    juce::ThreadPool pool { 1 };
    mutable std::recursive_mutex patchLock;
    kivo::Patch currentPatch;
    std::shared_ptr<const kivo::PatchRuntime> currentRuntime;
    std::shared_ptr<const PreviewData> currentPreview;
    HandOver toAudio;

    /** The preview a kit rebuild for `rebuildRate` is under way for (guarded by `patchLock`). */
    std::shared_ptr<const PreviewData> rebuildBase;
    double rebuildRate = 0.0;

    kivo::Synth synth;
    std::shared_ptr<const PreviewData> audioPreview;
    DrumSlots drumSlots;
    double sampleRate = 48000.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivoSynthProcessor)
};
