/*
 * A per-sample exponential ADSR state machine. start sets the times and enters the attack, step
 * advances one sample and returns the level, noteOff enters the release, and silence forces idle.
 * sampleRate must be set before start, because start, step and noteOff derive their per-sample
 * factors from it.
 */
#pragma once

#include "OnePole.h"

#include <algorithm>

namespace kivo
{

/** An exponential ADSR. The attack aims at 1.3 so that it crosses 1 after exactly the attack time;
    decay and release fall by a factor of about 10000 over their times. */
struct Envelope
{
    enum Stage : int { idle = 0, attackStage = 1, decayStage = 2, sustainStage = 3, releaseStage = 4 };

    static constexpr float attackTarget = 1.3f;
    // Starting from 0 and aiming at 1.3, the gap shrinks from 1.3 to 0.3 exactly when the level
    // reaches 1.
    static constexpr float attackLog = 1.466337f;       // ln (1.3 / 0.3)
    static constexpr float fallLog = 9.210441f;         // ln (10000)
    static constexpr float decayEnd = 0.0001f;
    static constexpr float releaseEnd = 0.00001f;

    float sampleRate = 48000.0f;
    float attack = 0.01f, decay = 0.1f, release = 0.1f;
    float sustain = 0.5f;
    float level = 0.0f;
    OnePoleGains attackGains, decayGains;
    float releaseFactor = 0.0f;
    int stage = idle;

    /** Takes the times and enters the attack from the current level (levels are never reset here). */
    void start (float a, float d, float s, float r)
    {
        // With the floors, a zero attack still lasts 0.0005 s, 24 samples at 48000 Hz.
        attack = std::max (a, 0.0005f);
        decay = std::max (d, 0.001f);
        sustain = s;
        release = std::max (r, 0.002f);
        stage = attackStage;
        attackGains = OnePoleGains::fromPole (fallPerSample (attack, sampleRate, attackLog));
    }

    void noteOff()
    {
        // noteOff while idle does nothing. From any other stage, the release starts at the current
        // level.
        if (stage == idle)
            return;
        stage = releaseStage;
        releaseFactor = fallPerSample (release, sampleRate, fallLog);
    }

    void silence()
    {
        stage = idle;
        level = 0.0f;
    }

    float step()
    {
        switch (stage)
        {
            case attackStage:
                level = onePoleStep<OnePoleForm::weightedSum> (level, attackTarget, attackGains);
                if (level >= 1.0f)
                {
                    // Clamped so that the decay starts exactly at 1.
                    level = 1.0f;
                    stage = decayStage;
                    decayGains = OnePoleGains::fromPole (fallPerSample (decay, sampleRate, fallLog));
                }
                break;
            case decayStage:
                level = onePoleStep<OnePoleForm::gapShrinks> (level, sustain, decayGains);
                // Once within 0.0001 above sustain, the level snaps to sustain and holds there.
                if (level - sustain < decayEnd)
                {
                    level = sustain;
                    stage = sustainStage;
                }
                // A sustain at or below decayEnd ends the note instead of holding it. Example:
                // with sustain 0, the check above sets level 0, then this check sends the stage to
                // idle.
                if (sustain <= decayEnd && level < decayEnd)
                {
                    level = 0.0f;
                    stage = idle;
                }
                break;
            case releaseStage:
                // If the release drops tenfold-thousand over its time as documented, falling from
                // 1 to releaseEnd needs a factor of 100000, about 1.25 release times.
                level *= releaseFactor;
                if (level < releaseEnd)
                {
                    level = 0.0f;
                    stage = idle;
                }
                break;
            default:
                break;
        }
        return level;
    }
};

} // namespace kivo
