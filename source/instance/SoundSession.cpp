#include "SoundSession.h"

#include "generator/SoundAnalysis.h"
#include "library/SoundLibrary.h"
#include "sound/SoundRecipe.h"

#include <algorithm>
#include <future>

namespace kivo
{

namespace
{
// Before its first code the session asks the library for the highest counter of the key, once; a
// library another program keeps locked may delay that first sound by this much at most.
constexpr std::chrono::milliseconds libraryWait { 200 };
// How long the library thread waits for a locked library before leaving a sound beside it.
constexpr std::chrono::milliseconds pendingRetryWait { 500 };

SoundHistory::Step stepOf (const Sound& sound)
{
    return { sound.patch, sound.melody, sound.kit };
}
} // namespace

SoundSession::SoundSession (Identity identityToUse, std::string identityProblem, Log logTo)
    : identity (std::move (identityToUse)), generator (identity.key), log (std::move (logTo))
{
    reportIdentityProblem (identityProblem);
}

SoundSession::~SoundSession()
{
    libraryThread.close (JobThread::Queued::finish);
}

void SoundSession::reportIdentityProblem (const std::string& message)
{
    if (message.empty())
        return;
    {
        const std::scoped_lock guard (lock);
        if (! identityIssue.empty())
            return;
        identityIssue = message;
    }
    if (log)
        log (message);
}

TakenCode SoundSession::nextCode (bool melody)
{
    // An identity file restored from an old copy must not hand out codes the library already holds.
    // Asked once, before the first code: from then on this session's counter only grows.
    if (! counterCheckedInLibrary)
    {
        counterCheckedInLibrary = true;
        identity.sounds = std::max (identity.sounds, firstUnrecordedCounter (identity.key, SoundLibrary::defaultFile(),
                                                                             libraryWait));
    }
    std::string identityTrouble;
    auto taken = takeCode (identity, generator, melody, &identityTrouble);
    reportIdentityProblem (identityTrouble);
    return taken;
}

Sound SoundSession::soundOf (const SoundHistory::Step& step) const
{
    Sound sound;
    sound.patch = step.patch;
    sound.melody = step.melody;
    sound.kit = step.kit;
    sound.groove = grooveOf (identity.key, step.kit);
    return sound;
}

std::optional<Sound> SoundSession::current() const
{
    const std::scoped_lock guard (lock);
    if (const auto* step = steps.current())
        return soundOf (*step);
    return std::nullopt;
}

void SoundSession::remember (const Sound& sound, bool analyse)
{
    {
        const std::scoped_lock guard (lock);
        steps.commit (stepOf (sound));
    }
    unsettled = sound;
    analyseUnsettled = analyse;
}

void SoundSession::settle()
{
    if (! unsettled)
        return;
    auto sound = std::move (*unsettled);
    unsettled.reset();

    if (analyseUnsettled)
        rememberSound (generator, sound);

    // A library that cannot take the sound never stops it from being made; the first problem is kept
    // for the user, once. One that another program holds locked costs no wait: the sound waits beside
    // it and is written as soon as the lock frees.
    libraryThread.add ([this, record = recordOf (sound, SoundOrigin::plugin, identity.key)]
    {
        if (const auto file = SoundLibrary::defaultFile(); recorder.file() != file)
            recorder = SoundRecorder (file);
        const auto status = recorder.record (record);
        // This thread is off the press path, so it may wait a little for a lock held for a moment
        // (another program, or a reader opening the library): the sound goes in now rather than at
        // the next sound. Held longer, the sound stays safe beside the library until then.
        if (status.ok() && recorder.waiting() > 0)
            recorder.finish (pendingRetryWait);
        if (! status.ok())
        {
            const std::scoped_lock guard (lock);
            if (problem.empty())
                problem = status.message;
        }
    });
}

void SoundSession::waitForLibrary()
{
    std::promise<void> reached;
    auto done = reached.get_future();
    libraryThread.add ([&reached] { reached.set_value(); });
    done.wait();
}

std::optional<Sound> SoundSession::newSound (int category, int style, bool keepCompanion)
{
    const auto base = keepCompanion ? current() : std::nullopt;
    auto sound = kivo::newSound (generator, nextCode (true), category, style);
    if (base)
    {
        sound.melody = base->melody;
        sound.kit = base->kit;
        sound.groove = base->groove;
    }
    remember (sound, true);
    return sound;
}

std::optional<Sound> SoundSession::moreLikeThis()
{
    auto base = current();
    if (! base || base->patch.code.empty())
        return std::nullopt;
    // The melody, kit and groove under the player's fingers stay; the variation brings its patch and
    // the reading it was levelled with.
    auto sound = variation (generator, base->patch, nextCode (false));
    sound.melodyCounter = base->melodyCounter;
    sound.melody = std::move (base->melody);
    sound.kit = std::move (base->kit);
    sound.groove = std::move (base->groove);
    remember (sound, true);
    return sound;
}

std::optional<Sound> SoundSession::newKit (int style)
{
    auto base = current();
    if (! base)
        return std::nullopt;
    auto sound = withNewKit (*base, identity.key, nextCode (false), style);
    remember (sound, false);
    return sound;
}

std::optional<Sound> SoundSession::undo()
{
    bool moved = false;
    {
        const std::scoped_lock guard (lock);
        moved = steps.undo().has_value();
    }
    return moved || behind ? current() : std::nullopt;
}

std::optional<Sound> SoundSession::redo()
{
    bool moved = false;
    {
        const std::scoped_lock guard (lock);
        moved = steps.redo().has_value();
    }
    return moved || behind ? current() : std::nullopt;
}

Sound SoundSession::restore (SoundHistory::Step saved, std::vector<SoundHistory::Step> history,
                                   std::size_t position)
{
    const auto sound = soundOf (saved);
    const std::scoped_lock guard (lock);
    if (history.empty())
        history.push_back (std::move (saved));
    steps.assign (std::move (history), position);
    return sound;
}

SoundHistory SoundSession::history() const
{
    const std::scoped_lock guard (lock);
    return steps;
}

std::string SoundSession::libraryProblem() const
{
    const std::scoped_lock guard (lock);
    return problem;
}

std::string SoundSession::identityProblem() const
{
    const std::scoped_lock guard (lock);
    return identityIssue;
}

} // namespace kivo
