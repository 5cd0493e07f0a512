#include "SoundSession.h"

#include "generator/SoundAnalysis.h"
#include "library/SoundLibrary.h"
#include "sound/SoundRecipe.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
// The generator's memory of recent sounds is kept at the rate the analysis was tuned for.
constexpr float analysisRate = 48000.0f;
// Before its first code the session asks the library for the highest counter of the key, once; a
// library another program keeps locked may delay that first sound by this much at most.
constexpr std::chrono::milliseconds libraryWait { 200 };

kivo::SoundHistory::Step stepOf (const kivo::Sound& sound)
{
    return { sound.patch, sound.melody, sound.kit };
}
} // namespace

SoundSession::SoundSession (kivo::Identity identityToUse, std::string identityProblem)
    : identity (std::move (identityToUse)), generator (identity.key)
{
    reportIdentityProblem (identityProblem);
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
    juce::Logger::writeToLog ("Kivo: " + juce::String (message));
}

kivo::TakenCode SoundSession::nextCode (bool melody)
{
    // An identity file restored from an old copy must not hand out codes the library already holds.
    // Asked once, before the first code: from then on this session's counter only grows.
    if (! counterCheckedInLibrary)
    {
        counterCheckedInLibrary = true;
        identity.sounds = std::max (identity.sounds, kivo::firstUnrecordedCounter (identity.key, kivo::SoundLibrary::defaultFile(),
                                                                                   libraryWait));
    }
    std::string problem;
    auto taken = kivo::takeCode (identity, generator, melody, &problem);
    reportIdentityProblem (problem);
    return taken;
}

kivo::Sound SoundSession::soundOf (const kivo::SoundHistory::Step& step) const
{
    kivo::Sound sound;
    sound.patch = step.patch;
    sound.melody = step.melody;
    sound.kit = step.kit;
    sound.groove = kivo::grooveOf (identity.key, step.kit);
    return sound;
}

std::optional<kivo::Sound> SoundSession::current() const
{
    const std::scoped_lock guard (lock);
    if (const auto* step = steps.current())
        return soundOf (*step);
    return std::nullopt;
}

void SoundSession::remember (const kivo::Sound& sound, bool analyse)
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
    const auto sound = std::move (*unsettled);
    unsettled.reset();

    if (analyseUnsettled)
    {
        auto searched = sound.patch;
        if (! std::isnan (sound.acceptedGain))
            searched.outGain = sound.acceptedGain;
        generator.addToHistory (kivo::analyze (searched, analysisRate));
    }

    // A library that cannot take the sound never stops it from being made; the first problem is kept
    // for the user, once. One that another program holds locked costs no wait before the next press:
    // the sound waits beside it and is written as soon as the lock frees.
    if (const auto file = kivo::SoundLibrary::defaultFile(); recorder.file() != file)
        recorder = kivo::SoundRecorder (file);
    const auto status = recorder.record (kivo::recordOf (sound, kivo::SoundOrigin::plugin, identity.key));
    if (! status.ok())
    {
        const std::scoped_lock guard (lock);
        if (problem.empty())
            problem = status.message;
    }
}

std::optional<kivo::Sound> SoundSession::newSound (int category, int style, bool keepCompanion)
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

std::optional<kivo::Sound> SoundSession::moreLikeThis()
{
    auto base = current();
    if (! base || base->patch.code.empty())
        return std::nullopt;
    const auto taken = nextCode (false);
    auto sound = *base;
    sound.patch = kivo::variedSound (generator, base->patch, taken).patch;
    sound.step = kivo::SoundStep::variation;
    sound.soundCounter = taken.soundCounter;
    remember (sound, true);
    return sound;
}

std::optional<kivo::Sound> SoundSession::newKit (int style)
{
    auto base = current();
    if (! base)
        return std::nullopt;
    auto sound = kivo::withNewKit (*base, identity.key, nextCode (false), style);
    remember (sound, false);
    return sound;
}

std::optional<kivo::Sound> SoundSession::undo()
{
    bool moved = false;
    {
        const std::scoped_lock guard (lock);
        moved = steps.undo().has_value();
    }
    return moved || behind ? current() : std::nullopt;
}

std::optional<kivo::Sound> SoundSession::redo()
{
    bool moved = false;
    {
        const std::scoped_lock guard (lock);
        moved = steps.redo().has_value();
    }
    return moved || behind ? current() : std::nullopt;
}

kivo::Sound SoundSession::restore (kivo::SoundHistory::Step saved, std::vector<kivo::SoundHistory::Step> history,
                                   std::size_t position)
{
    const auto sound = soundOf (saved);
    const std::scoped_lock guard (lock);
    if (history.empty())
        history.push_back (std::move (saved));
    steps.assign (std::move (history), position);
    return sound;
}

kivo::SoundHistory SoundSession::history() const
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
