#include "SoundJobs.h"

#include "LiveRuntimes.h"

#include "engine/PatchRuntime.h"

namespace kivo
{

SoundJobs::SoundJobs (InstanceIdentity identity, SoundSession::Log log, Changed whenChanged)
    : changed (std::move (whenChanged)),
      keyUsable (identity.identity.hasKey),
      session (std::move (identity.identity), std::move (identity.problem), std::move (log))
{
}

SoundJobs::~SoundJobs()
{
    jobs.close();
}

//==============================================================================
// Actions

void SoundJobs::newSound (int category, int style, bool keepCompanion)
{
    startSoundJob ([=] (SoundSession& sounds) { return sounds.newSound (category, style, keepCompanion); });
}

void SoundJobs::moreLikeThis()
{
    // Before the first sound there is nothing to vary, even if one is on its way.
    if (! patch().code.empty())
        startSoundJob ([] (SoundSession& sounds) { return sounds.moreLikeThis(); });
}

void SoundJobs::newKit (int style)
{
    startSoundJob ([style] (SoundSession& sounds) { return sounds.newKit (style); });
}

void SoundJobs::undo()
{
    startSoundJob ([] (SoundSession& sounds) { return sounds.undo(); });
}

void SoundJobs::redo()
{
    startSoundJob ([] (SoundSession& sounds) { return sounds.redo(); });
}

void SoundJobs::restore (SoundHistory::Step current, std::vector<SoundHistory::Step> history, std::size_t position)
{
    startSoundJob ([current = std::move (current), history = std::move (history), position] (SoundSession& sounds)
    {
        return std::optional<Sound> (sounds.restore (current, history, position));
    });
}

bool SoundJobs::needsFirstSound() const
{
    return ! decided && keyUsable && ! jobsPending() && patch().code.empty();
}

//==============================================================================
// Jobs

void SoundJobs::jobStarted()
{
    ++jobsInFlight;
}

void SoundJobs::jobFinished()
{
    {
        const std::scoped_lock guard (jobsLock);
        --jobsInFlight;
    }
    jobsDone.notify_all();
}

bool SoundJobs::waitForJobs (std::chrono::milliseconds limit)
{
    std::unique_lock guard (jobsLock);
    return jobsDone.wait_for (guard, limit, [this] { return jobsInFlight.load() == 0; });
}

void SoundJobs::startSoundJob (Action action)
{
    decided = true;
    ++queuedJobs;
    jobStarted();
    jobs.add ([this, action = std::move (action)] { runSoundJob (action); });
}

void SoundJobs::runSoundJob (const Action& action)
{
    std::optional<Sound> sound;
    try
    {
        sound = action (session);
    }
    catch (...)
    {
        sound.reset(); // nothing to commit; the instance plays on with what it has
    }
    handOverSound (std::move (sound));
    jobFinished();
    session.settle();
}

void SoundJobs::handOverSound (std::optional<Sound> sound)
{
    // Jobs run one at a time in press order; one that finishes while newer ones wait hands nothing to
    // the audio (its sound is in the history all the same).
    const auto finish = [this] { return queuedJobs.fetch_sub (1) == 1; };
    if (! sound || queuedJobs.load() > 1)
    {
        finish();
        if (sound)
            session.skipHandOver();
        return;
    }

    // Only what differs from what the audio has is built: a new kit keeps the runtime, a variation
    // keeps the kit.
    std::shared_ptr<const PatchRuntime> runtime;
    std::shared_ptr<const SoundMaterial> material;
    try
    {
        const auto& heard = session.heard();
        if (! heard || ! (heard->patch == sound->patch))
            runtime = counted (buildRuntime (sound->patch));
        const auto kept = this->material();
        if (! heard || heard->melody != sound->melody || heard->kit != sound->kit || kept == nullptr)
        {
            material = std::make_shared<const SoundMaterial> (materialOf (*sound, sampleRate));
        }
        else
        {
            auto same = *kept;
            same.sound = *sound;
            material = std::make_shared<const SoundMaterial> (std::move (same));
        }
    }
    catch (...)
    {
        finish();
        return session.skipHandOver();
    }
    if (! finish())
        return session.skipHandOver();
    session.handedOver (*sound);
    commit (std::move (runtime), std::move (material));
    followSampleRate();
}

void SoundJobs::commit (std::shared_ptr<const PatchRuntime> runtime, std::shared_ptr<const SoundMaterial> material)
{
    {
        const std::scoped_lock lock (currentLock);
        if (runtime != nullptr)
            currentRuntime = runtime;
        if (material != nullptr)
            currentMaterial = material;
    }
    // Straight from the job: the hand-over is safe from any thread, and whoever waits for the sound (a
    // state call, an offline render) may be holding the message thread.
    handOver.post (std::move (runtime), std::move (material));
    if (changed)
        changed();
}

//==============================================================================
// Kits at the audio's rate

void SoundJobs::followRate (double rate)
{
    sampleRate = rate;
    followSampleRate();
}

void SoundJobs::followSampleRate()
{
    const double rate = sampleRate;
    std::shared_ptr<const SoundMaterial> base;
    {
        const std::scoped_lock lock (currentLock);
        if (currentMaterial == nullptr || currentMaterial->kitRate == rate)
            return;
        if (rebuildBase == currentMaterial && rebuildRate == rate)
            return;     // already under way
        base = rebuildBase = currentMaterial;
        rebuildRate = rate;
    }

    jobStarted();
    jobs.add ([this, base, rate]
    {
        std::shared_ptr<const SoundMaterial> rebuilt;
        try
        {
            rebuilt = std::make_shared<const SoundMaterial> (atRate (*base, rate));
        }
        catch (...)
        {
            rebuilt = nullptr;  // the old kit plays on; the next sound asks again
        }
        completeRateRebuild (base, std::move (rebuilt));
        jobFinished();
    });
}

void SoundJobs::completeRateRebuild (const std::shared_ptr<const SoundMaterial>& base,
                                     std::shared_ptr<const SoundMaterial> rebuilt)
{
    bool stillCurrent = false;
    {
        const std::scoped_lock lock (currentLock);
        stillCurrent = currentMaterial == base;
        if (rebuildBase == base)
            rebuildBase = nullptr;
    }
    // A sound that arrived meanwhile brought its own kit, and has asked for its own rebuild if it
    // needs one.
    if (stillCurrent && rebuilt != nullptr && rebuilt->kitRate == sampleRate)
        commit (nullptr, std::move (rebuilt));
    followSampleRate();
}

//==============================================================================
// Snapshots

Patch SoundJobs::patch() const
{
    const std::scoped_lock lock (currentLock);
    return currentMaterial != nullptr ? currentMaterial->sound.patch : Patch();
}

std::shared_ptr<const SoundMaterial> SoundJobs::material() const
{
    const std::scoped_lock lock (currentLock);
    return currentMaterial;
}

std::pair<std::shared_ptr<const PatchRuntime>, std::shared_ptr<const SoundMaterial>> SoundJobs::forAudio() const
{
    const std::scoped_lock lock (currentLock);
    return { currentRuntime, currentMaterial };
}

} // namespace kivo
