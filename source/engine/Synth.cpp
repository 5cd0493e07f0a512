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
    ++faults;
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
    const float delaySeconds = delayDivisionBeats (runtime->patch.delayDiv) * 60.0f / bpm;
    for (int start = 0; start < n;)
        start += runMasterBlock (left + start, right + start, std::min (masterBlock, n - start), delaySeconds);
}

// Every effect runs over the whole block before the next one; effects meet only through the signal,
// so this equals running the chain sample by sample. The voices' mix stays in `left` / `right` until
// the output stage overwrites it, so after a fault the chain can restart from the following sample.
int Synth::runMasterBlock (float* left, float* right, int n, float delaySeconds)
{
    const Patch& p = runtime->patch;
    float* L = workL.data();
    float* R = workR.data();
    for (int i = 0; i < n; ++i)
    {
        L[i] = left[i] * mixHeadroom;
        R[i] = right[i] * mixHeadroom;
    }

    Drive drive;
    drive.set (p.driveType, p.driveAmt, p.driveMix);
    for (const int slot : p.fx)
    {
        if (slot == driveEffect)
        {
            if (p.driveMix > Drive::threshold)
                drive.process (L, R, n);
        }
        else if (slot == chorusEffect)
        {
            if (p.chorusMix > Chorus::threshold)
                chorus.process (L, R, n, p.chorusRate, p.chorusDepth, p.chorusMix);
        }
        else if (p.delayMix > DubDelay::threshold)
        {
            delay.process (L, R, n, delaySeconds, p.delayFb, p.delayTone, p.delayMix, p.tapeWow);
        }
    }
    if (p.tapeDrive > Tape::threshold)
        tape.process (L, R, n, p.tapeDrive);
    if (p.revMix > Reverb::threshold)
        reverb.process (L, R, n, p.revSize, p.revDamp, p.revMix);

    // Gain and DC blocker: a recurrence, so a loop of its own; then the guard looks for the first
    // non-finite value, and the clipper runs over what is good.
    int good = n;
    for (int i = 0; i < n; ++i)
    {
        const float xL = L[i] * p.outGain;
        const float xR = R[i] * p.outGain;
        const float yL = xL - dcInL + dcPole * dcOutL;
        const float yR = xR - dcInR + dcPole * dcOutR;
        dcInL = xL;
        dcOutL = yL;
        dcInR = xR;
        dcOutR = yR;
        L[i] = yL;
        R[i] = yR;
        if (! std::isfinite (yL) || ! std::isfinite (yR))
        {
            good = i;
            break;
        }
    }
    for (int i = 0; i < good; ++i)
    {
        left[i] = softClip (L[i]) * outputCeiling;
        right[i] = softClip (R[i]) * outputCeiling;
    }
    if (good < n)
    {
        left[good] = right[good] = 0.0f;
        clearAfterFault();
        return good + 1;
    }
    return n;
}

std::size_t Synth::heapBytes() const
{
    std::size_t bytes = (std::size_t) numVoices * 2 * Voice::combLength * sizeof (float);
    return bytes + chorus.heapBytes() + delay.heapBytes() + reverb.heapBytes();
}

} // namespace kivo
