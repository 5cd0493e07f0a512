#include "Synth.h"

#include "Drive.h"
#include "SoftClip.h"
#include "generator/Rng.h"

#include <algorithm>
#include <cmath>

namespace kivo
{
namespace
{
constexpr float outputCeiling = 0.98f;
constexpr float dcPole = 0.995f;
constexpr float mixHeadroom = 0.5f;
constexpr std::int64_t releasingBonus = 1000000;
constexpr std::int64_t seedNoteFactor = 131;
} // namespace

Synth::Synth()
{
    prepare (sampleRate);
}

void Synth::prepare (float rate)
{
    sampleRate = rate;
    for (auto& v : voices)
        v.prepare (rate);
    chorus.prepare (rate);
    delay.prepare (rate);
    reverb.prepare (rate);
    tape.prepare (rate);
}

void Synth::setRuntime (std::shared_ptr<const PatchRuntime> newRuntime)
{
    for (auto& v : voices)
        v.silence();
    runtime = std::move (newRuntime);
}

std::uint64_t Synth::nextNoteSeed (int note)
{
    // Equal to combine (s, 131 × note + counter): every note of a performance gets its own stream, and
    // the same calls always give the same streams.
    seedState = combine (seedState, (std::uint64_t) (seedNoteFactor * (std::int64_t) note) + noteCounter);
    return seedState;
}

void Synth::noteOn (int note, float velocity)
{
    if (runtime == nullptr)
        return;

    Voice* chosen = nullptr;
    for (auto& v : voices)
        if (v.isBusy() && v.heldNote() == note)
        {
            chosen = &v;
            break;
        }
    if (chosen == nullptr)
        for (auto& v : voices)
            if (! v.isBusy())
            {
                chosen = &v;
                break;
            }
    if (chosen == nullptr)
    {
        // Releasing voices go first, then the one whose note began the most render calls ago.
        std::int64_t best = -1;
        for (auto& v : voices)
        {
            const std::int64_t score = v.getAge() + (v.isReleasing() && ! v.isPending() ? releasingBonus : 0);
            if (score > best)
            {
                best = score;
                chosen = &v;
            }
        }
    }

    const auto seed = nextNoteSeed (note);
    chosen->resetAge();
    chosen->steal (runtime.get(), note, velocity, seed, lastNote);
    lastNote = (float) note;
    ++noteCounter;
}

void Synth::noteOff (int note)
{
    for (auto& v : voices)
        v.noteOff (note);
}

void Synth::allNotesOff()
{
    for (auto& v : voices)
        if (v.isBusy())
            v.release();
}

void Synth::reset()
{
    for (auto& v : voices)
        v.silence();
    delay.clear();
    reverb.clear();
    chorus.clear();
}

void Synth::clearAfterFault()
{
    for (auto& v : voices)
        v.silence();
    delay.clear();
    chorus.clear();
    tape.clear();
    reverb.clear();
    dcInL = dcOutL = dcInR = dcOutR = 0.0f;
}

void Synth::process (float* left, float* right, int n)
{
    if (n > 0)
    {
        std::fill_n (left, n, 0.0f);
        std::fill_n (right, n, 0.0f);
    }
    if (runtime == nullptr)
        return;

    for (auto& v : voices)
        v.render (left, right, n);

    runMasterChain (left, right, n);
}

void Synth::runMasterChain (float* left, float* right, int n)
{
    const Patch& p = runtime->patch;
    const float delaySeconds = delayDivisionBeats (p.delayDiv) * 60.0f / bpm;

    Drive drive;
    drive.set (p.driveType, p.driveAmt, p.driveMix);
    const bool driveOn = p.driveMix > Drive::threshold;
    const bool chorusOn = p.chorusMix > Chorus::threshold;
    const bool delayOn = p.delayMix > DubDelay::threshold;
    const bool tapeOn = p.tapeDrive > Tape::threshold;
    const bool reverbOn = p.revMix > Reverb::threshold;

    for (int i = 0; i < n; ++i)
    {
        float L = left[i] * mixHeadroom;
        float R = right[i] * mixHeadroom;

        for (const int slot : p.fx)
        {
            if (slot == driveEffect)
            {
                if (driveOn)
                    drive.process (L, R);
            }
            else if (slot == chorusEffect)
            {
                if (chorusOn)
                    chorus.process (L, R, p.chorusRate, p.chorusDepth, p.chorusMix);
            }
            else if (delayOn)
            {
                delay.process (L, R, delaySeconds, p.delayFb, p.delayTone, p.delayMix, p.tapeWow);
            }
        }

        if (tapeOn)
            tape.process (L, R, p.tapeDrive);
        if (reverbOn)
            reverb.process (L, R, p.revSize, p.revDamp, p.revMix);

        const float xL = L * p.outGain;
        const float xR = R * p.outGain;
        float yL = xL - dcInL + dcPole * dcOutL;
        float yR = xR - dcInR + dcPole * dcOutR;
        dcInL = xL;
        dcOutL = yL;
        dcInR = xR;
        dcOutR = yR;

        if (! std::isfinite (yL) || ! std::isfinite (yR))
        {
            yL = yR = 0.0f;
            clearAfterFault();
        }

        left[i] = softClip (yL) * outputCeiling;
        right[i] = softClip (yR) * outputCeiling;
    }
}

std::size_t Synth::heapBytes() const
{
    std::size_t bytes = (std::size_t) numVoices * 2 * Voice::combLength * sizeof (float);
    return bytes + chorus.heapBytes() + delay.heapBytes() + reverb.heapBytes();
}

} // namespace kivo
