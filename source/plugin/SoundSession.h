#pragma once

#include "generator/Identity.h"
#include "generator/SoundGenerator.h"
#include "library/SoundRecorder.h"
#include "sound/Sound.h"
#include "sound/SoundHistory.h"
#include "sound/SoundRecipe.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/** What an instance's job thread owns: the user's identity (the counters codes are taken from), the
    generator with its memory of recent sounds, the Undo history and the link to the sound library.
    Every action runs here, one at a time, in the order of the presses, so Undo after New Sound always
    sees the new sound, and the identity file is touched off the host's message thread.

    Each action returns the sound now current, or nothing when it changes nothing. Only the job thread
    calls the actions; `key` and the snapshots may be read from any thread but the audio thread. */
class SoundSession
{
public:
    /** `identityProblem`: what went wrong with the identity file while the key was obtained, if anything. */
    explicit SoundSession (kivo::Identity identity, std::string identityProblem = {});

    const kivo::UserKey& key() const { return identity.key; }

    /** New Sound: the next code searched in the category (-1: the style's choice) and style. With
        `keepCompanion` the current melody, kit and groove stay (a player in Drums mode keeps the kit
        under their fingers). */
    std::optional<kivo::Sound> newSound (int category, int style, bool keepCompanion);
    /** More Like This: a variation of the current patch under the next code; the companion stays. */
    std::optional<kivo::Sound> moreLikeThis();
    /** New Sound in Drums mode: the current sound with a new kit and groove under the next code. */
    std::optional<kivo::Sound> newKit (int style);
    /** Undo and Redo: the step now current. A step that could not move still returns the current one
        when a skipped result (see `skipHandOver`) left the audio behind the history. */
    std::optional<kivo::Sound> undo();
    std::optional<kivo::Sound> redo();
    /** A saved state: its sound becomes current with the history it was saved with; a state saved
        without one starts a history of its own sound. */
    kivo::Sound restore (kivo::SoundHistory::Step current, std::vector<kivo::SoundHistory::Step> history,
                         std::size_t position);

    /** The action's sound will not be handed to the audio, because a newer press is already waiting. */
    void skipHandOver() { behind = true; }
    /** The action's sound was handed to the audio. */
    void handedOver (const kivo::Sound& sound)
    {
        behind = false;
        heardStep = kivo::SoundHistory::Step { sound.patch, sound.melody, sound.kit };
    }
    /** What was last handed to the audio: a job builds only what differs from it. */
    const std::optional<kivo::SoundHistory::Step>& heard() const { return heardStep; }

    /** What a new sound leaves to do once it has been handed to the audio: the generator learns it
        (so later searches avoid it) and the sound library records it. Kept out of the way of the
        hand-over, which the player waits for. */
    void settle();

    /** A copy of the history, for the saved state. */
    kivo::SoundHistory history() const;
    /** Empty while the sound library takes every sound; otherwise the first problem it reported. */
    std::string libraryProblem() const;
    /** Empty while the identity file serves; otherwise the first problem it gave, which is also logged. */
    std::string identityProblem() const;

private:
    kivo::TakenCode nextCode (bool melody);
    void reportIdentityProblem (const std::string& message);
    /** The current step as a sound, its groove rebuilt from its kit values. */
    kivo::Sound soundOf (const kivo::SoundHistory::Step& step) const;
    /** A new sound became current: into the history now, into the generator's memory and the sound
        library when the job settles. */
    void remember (const kivo::Sound& sound, bool analyse);
    std::optional<kivo::Sound> current() const;

    kivo::Identity identity;
    kivo::SoundGenerator generator;
    bool behind = false;
    bool counterCheckedInLibrary = false;
    std::optional<kivo::SoundHistory::Step> heardStep;
    std::optional<kivo::Sound> unsettled;
    bool analyseUnsettled = false;
    /** Never waits for a library another program holds locked: the sound waits beside it instead. */
    kivo::SoundRecorder recorder;

    mutable std::mutex lock;    // guards `steps`, `problem` and `identityIssue` against the snapshots
    kivo::SoundHistory steps;
    std::string problem;
    std::string identityIssue;
};
