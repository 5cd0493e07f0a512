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
#include <chrono>
#include <condition_variable>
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

    /** Jobs (sounds and kit rebuilds) that have not yet handed over what they made, for those who
        must wait until the audio has it: a state being restored, a state being saved, an offline
        render. */
    void jobStarted() { ++jobsInFlight; }
    void jobFinished()
    {
        {
            const std::scoped_lock guard (jobsLock);
            --jobsInFlight;
        }
        jobsDone.notify_all();
    }
    /** False when `limit` passed first. */
    bool waitForJobs (std::chrono::milliseconds limit)
    {
        std::unique_lock guard (jobsLock);
        return jobsDone.wait_for (guard, limit, [this] { return jobsInFlight.load() == 0; });
    }
    bool jobsPending() const { return jobsInFlight.load() > 0; }

private:
    std::atomic<int> jobsInFlight { 0 };
    std::mutex jobsLock;
    std::condition_variable jobsDone;
};

/** The object the host talks to. It has no editor: the host's generic parameter view is the whole
    user interface.

    Threads and what they touch:
    - audio thread: `processBlock` owns `synth`, `audioPreview` and `drumSlots`; it takes what
      `toAudio` holds once per block without waiting, and the runtimes the synth replaces leave
      through it (see `HandOver`), so no runtime is ever freed on the audio thread.
    - message thread: actions, state calls; a timer that takes presses made on other threads, asks
      for the first sound once the audio plays, and releases the runtimes that have faded.
      `patchLock` guards `currentPatch`, `currentRuntime`, `currentPreview` and the rate rebuild
      under way. State calls wait for the jobs in flight, so a restored state is what the next block
      plays and a saved one names the sound about to play.
    - pool thread ("Pool"): every sound job, in press order: taking codes from the identity file,
      generation, analysis, the Undo history and the sound library (all in `session`), runtime and kit
      building, and the commit to `toAudio`; it reads only what its job carries, `session` and
      `context`.
    - any thread: `parameterChanged`, which only counts presses; only on the message thread does it
      wake it at once.
    - offline rendering (`isNonRealtime()`): the audio thread takes the presses that came with a block
      and waits for the jobs in flight before it renders, and a transport start clears the synth, so
      a bounce is the same every time. In real time the audio thread never waits.

    No sound is made until the instance is about to play without a restored one: scanning, opening
    and restoring spend none of the user's codes.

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
    /** The host stopped processing: what runs freely starts again from the timeline's start. */
    void reset() override;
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
    /** Starts the jobs of the presses made since the last call, in press order. */
    void takePresses();
    /** Turns the switches that are on off again through the host, so the next click is a press.
        Message thread. */
    void releaseSwitches();
    /** The first sound, when the instance is about to play and nothing was restored or asked for. */
    void makeFirstSoundIfNone();
    bool needsFirstSound() const;
    /** Offline, before a block: the presses that came with it and a sound still on its way are done
        and handed to the audio first, so a bounce is the same every time. */
    void finishJobsBeforeOfflineBlock();
    /** Places the synth on the host's timeline: at a start, a jump or a loop, the free-running
        modulations take the play head's position; offline, the block starts from a clean synth. */
    void followTimeline (int numSamples);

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
    /** A saved state was restored or a first sound asked for: loading alone makes no sound. */
    std::atomic<bool> soundDecided { false };
    /** The host has prepared the instance to play: from then on a sound is due. */
    std::atomic<bool> prepared { false };
    /** Set by the audio thread when it plays before any sound exists; the message thread's timer
        makes the first sound. */
    std::atomic<bool> firstSoundWanted { false };
    kivo::Identity identity;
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
    /** Where the next block starts on the host's timeline when playback runs on; -1 when stopped. */
    std::int64_t expectedPosition = -1;
    std::shared_ptr<const PreviewData> audioPreview;
    DrumSlots drumSlots;
    double sampleRate = 48000.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivoSynthProcessor)
};
