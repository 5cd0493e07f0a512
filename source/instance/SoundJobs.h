#pragma once

#include "HandOver.h"
#include "InstanceIdentity.h"
#include "JobThread.h"
#include "SoundSession.h"

#include "sound/SoundMaterial.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kivo
{

/** One instance's sounds, made off the host's threads in the order they were asked for and handed to
    the audio: every action runs as a job on the job thread (`SoundSession` does the work), and the
    newest job's sound is built (runtime, kit) and posted to `toAudio()` straight from there.

    - A job that finishes while newer ones wait hands nothing over, so a quick run of presses is heard
      as its last one (its sound is in the history all the same).
    - Kits follow the rate the audio runs at: after each sound and each `followRate`, a current kit
      made for another rate is synthesised again from the same values on the job thread and handed
      over like a new kit; the old kit plays until then. A rebuild is no sound job: it never makes
      one stale, and it is dropped when another sound arrived first (that sound asks again).
    - Whoever must wait until the audio has what was asked for (a state being restored or saved, an
      offline render) waits with `waitForJobs`.

    Actions and snapshots: any thread but the audio thread, unless the host renders offline. */
class SoundJobs
{
public:
    /** Runs on the job thread each time a sound or a kit reaches the hand-over; must not block. */
    using Changed = std::function<void()>;

    SoundJobs (InstanceIdentity identity, SoundSession::Log log, Changed changed);
    /** Drops the jobs not started, waits for the one running. */
    ~SoundJobs();
    SoundJobs (const SoundJobs&) = delete;
    SoundJobs& operator= (const SoundJobs&) = delete;

    /** New Sound: the next code searched in the category (-1: the style's choice) and style; with
        `keepCompanion` the current melody, kit and groove stay. */
    void newSound (int category, int style, bool keepCompanion);
    /** More Like This: a variation of the current patch; nothing before the first sound. */
    void moreLikeThis();
    /** The current sound with a new kit and groove in `style`. */
    void newKit (int style);
    void undo();
    void redo();
    /** A saved sound and its history become current. */
    void restore (SoundHistory::Step current, std::vector<SoundHistory::Step> history, std::size_t position);

    /** A sound was asked for or restored: loading alone makes none, so until then no code is spent. */
    bool soundDecided() const { return decided.load(); }
    /** The first sound is due once the instance is about to play: nothing asked for, nothing on its
        way, nothing current, and a key to take a code with. */
    bool needsFirstSound() const;

    /** The rate the audio runs at; a current kit made for another is made again. */
    void followRate (double sampleRate);
    /** False when `limit` passed first. */
    bool waitForJobs (std::chrono::milliseconds limit);
    bool jobsPending() const { return jobsInFlight.load() > 0; }

    /** What the instance plays or is about to play once the jobs are done: empty before the first sound. */
    Patch patch() const;
    std::shared_ptr<const SoundMaterial> material() const;
    /** The current runtime and material, for an audio side being prepared. */
    std::pair<std::shared_ptr<const PatchRuntime>, std::shared_ptr<const SoundMaterial>> forAudio() const;

    SoundHistory history() const { return session.history(); }
    std::string libraryProblem() const { return session.libraryProblem(); }
    std::string identityProblem() const { return session.identityProblem(); }
    const UserKey& key() const { return session.key(); }
    /** Waits until the sound library has been given every sound made so far. */
    void waitForLibrary() { session.waitForLibrary(); }

    /** Where the audio side takes the sounds from. */
    HandOver& toAudio() { return handOver; }

private:
    using Action = std::function<std::optional<Sound> (SoundSession&)>;
    void startSoundJob (Action action);
    void runSoundJob (const Action& action);
    /** The end of a sound job: builds what the audio needs of the newest job's sound and commits it. */
    void handOverSound (std::optional<Sound> sound);
    void commit (std::shared_ptr<const PatchRuntime> runtime, std::shared_ptr<const SoundMaterial> material);
    void followSampleRate();
    void completeRateRebuild (const std::shared_ptr<const SoundMaterial>& base,
                              std::shared_ptr<const SoundMaterial> rebuilt);
    void jobStarted();
    void jobFinished();

    Changed changed;
    bool keyUsable = false;
    std::atomic<bool> decided { false };
    std::atomic<double> sampleRate { 48000.0 };
    /** Sound jobs asked for and not yet finished. */
    std::atomic<int> queuedJobs { 0 };
    /** Jobs (sounds and kit rebuilds) that have not yet handed over what they made. */
    std::atomic<int> jobsInFlight { 0 };
    std::mutex jobsLock;
    std::condition_variable jobsDone;

    mutable std::mutex currentLock;     // guards the current sound and the rebuild under way
    std::shared_ptr<const PatchRuntime> currentRuntime;
    std::shared_ptr<const SoundMaterial> currentMaterial;
    std::shared_ptr<const SoundMaterial> rebuildBase;
    double rebuildRate = 0.0;

    HandOver handOver;
    /** The job thread's own: counters, generator, Undo history, sound library. */
    SoundSession session;
    /** Last, so that it stops before what its jobs use goes. */
    JobThread jobs;
};

} // namespace kivo
