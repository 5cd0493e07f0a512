#include "Synth.h"

#include "Drive.h"
#include "SoftClip.h"
#include "seed/Rng.h"
#include "voice/LaneTargets.h"
#include "voice/VoicePatchConstants.h"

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
    // Their lines are new and silent; the tape keeps its state through a new rate.
    touched.chorus = touched.delay = touched.reverb = false;
}

Synth::MasterSettings Synth::MasterSettings::of (const Patch& p)
{
    MasterSettings s;
    s.fx = p.fx;
    s.driveType = p.driveType;
    s.delayDiv = p.delayDiv;
    s.driveAmt = p.driveAmt;
    s.driveMix = p.driveMix;
    s.chorusMix = p.chorusMix;
    s.chorusRate = p.chorusRate;
    s.chorusDepth = p.chorusDepth;
    s.delayMix = p.delayMix;
    s.delayFb = p.delayFb;
    s.delayTone = p.delayTone;
    s.revMix = p.revMix;
    s.revSize = p.revSize;
    s.revDamp = p.revDamp;
    s.tapeDrive = p.tapeDrive;
    s.tapeWow = p.tapeWow;
    s.outGain = p.outGain;
    return s;
}

Synth::MasterSettings Synth::MasterSettings::towards (const MasterSettings& to, float t) const
{
    const auto at = [t] (float a, float b) { return a + (b - a) * t; };
    // Down to nothing by halfway, then up to the new value: the choice switches where nothing is heard.
    const auto throughSilence = [t] (float a, float b) { return t < 0.5f ? a * (1.0f - 2.0f * t) : b * (2.0f * t - 1.0f); };
    // With every insert silent their order is free, and what each writes into its line goes on
    // from the dry signal, whichever insert came before it.
    const bool orderMoves = fx != to.fx;
    const bool driveMoves = orderMoves || driveType != to.driveType;
    const bool delayMoves = delayDiv != to.delayDiv;

    MasterSettings s = *this;
    s.driveAmt = at (driveAmt, to.driveAmt);
    s.driveMix = driveMoves ? throughSilence (driveMix, to.driveMix) : at (driveMix, to.driveMix);
    s.chorusMix = orderMoves ? throughSilence (chorusMix, to.chorusMix) : at (chorusMix, to.chorusMix);
    s.chorusRate = at (chorusRate, to.chorusRate);
    s.chorusDepth = at (chorusDepth, to.chorusDepth);
    // A new echo time would move the read position at once: the echoes and what feeds them back leave
    // first, and the new time starts with nothing fed back.
    s.delayMix = delayMoves || orderMoves ? throughSilence (delayMix, to.delayMix) : at (delayMix, to.delayMix);
    s.delayFb = delayMoves ? throughSilence (delayFb, to.delayFb) : at (delayFb, to.delayFb);
    s.delayTone = at (delayTone, to.delayTone);
    s.revMix = at (revMix, to.revMix);
    s.revSize = at (revSize, to.revSize);
    s.revDamp = at (revDamp, to.revDamp);
    s.tapeDrive = at (tapeDrive, to.tapeDrive);
    s.tapeWow = at (tapeWow, to.tapeWow);
    s.outGain = at (outGain, to.outGain);
    if (t >= 0.5f && (orderMoves || driveMoves || delayMoves))
    {
        s.fx = to.fx;
        s.driveType = to.driveType;
        s.delayDiv = to.delayDiv;
    }
    return s;
}

Synth::RunningEffects Synth::RunningEffects::of (const MasterSettings& s)
{
    return { s.chorusMix > Chorus::threshold, s.delayMix > DubDelay::threshold, s.tapeDrive > Tape::threshold,
             s.revMix > Reverb::threshold };
}

Synth::RunningEffects Synth::RunningEffects::with (const RunningEffects& other) const
{
    return { chorus || other.chorus, delay || other.delay, tape || other.tape, reverb || other.reverb };
}

void Synth::setRuntime (std::shared_ptr<const PatchRuntime> newRuntime)
{
    if (newRuntime == runtime)
        return;

    if (runtime == nullptr || newRuntime == nullptr)
    {
        // Nothing to glide from, or nothing to play with: as a freshly prepared synth would.
        for (auto& v : voices)
            v.silence();
        for (auto& r : fadingRuntimes)
            r.reset();
        glideLength = glidePosition = 0;
        runtime = std::move (newRuntime);
        if (runtime != nullptr)
            master = MasterSettings::of (runtime->patch);
        return;
    }

    const bool wasSounding = sounding();
    if (wasSounding)
    {
        if (fadingRuntimes.back() != nullptr)
        {
            // No room: the oldest fading sound ends at once. Only hand-overs faster than one per
            // fade time for several fades in a row come here.
            for (auto& v : voices)
                if (v.reads (fadingRuntimes.front().get()))
                    v.silence();
            std::move (fadingRuntimes.begin() + 1, fadingRuntimes.end(), fadingRuntimes.begin());
        }
        *std::find (fadingRuntimes.begin(), fadingRuntimes.end(), nullptr) = std::move (runtime);
        carryHeldNotesInto (newRuntime.get());
    }

    glideFrom = glidePosition < glideLength ? glideFrom.towards (master, (float) std::max (glidePosition, 0) / (float) glideLength)
                                            : master;
    master = MasterSettings::of (newRuntime->patch);
    glideLength = std::max (1, (int) std::lround (sampleRate * Voice::handOverFadeSeconds));
    // Fading voices end with exactly the chain they were heard through; the glide then moves only
    // the effect tails and the new sound's first notes.
    glidePosition = wasSounding ? -glideLength : 0;
    runtime = std::move (newRuntime);
}

bool Synth::sounding() const
{
    return std::any_of (voices.begin(), voices.end(), [] (const Voice& v) { return v.isBusy(); });
}

void Synth::carryHeldNotesInto (const PatchRuntime* next)
{
    struct HeldNote
    {
        int voice = 0, note = 0;
        float velocity = 0.0f, pitch = 0.0f;
    };
    std::array<HeldNote, numVoices> held {};
    std::array<bool, numVoices> carrying {};
    int count = 0;
    for (int i = 0; i < numVoices; ++i)
    {
        Voice& v = voices[(std::size_t) i];
        const bool key = v.keyHeld();
        if (key && v.isPending())
        {
            v.redirectPendingNote (next);
            continue;
        }
        if (key)
        {
            held[(std::size_t) count++] = { i, v.heldNote(), v.noteVelocity(), v.glidedPitch() };
            carrying[(std::size_t) i] = true;
        }
        v.retire (Voice::handOverFadeSeconds);
    }

    // In the order of their voices, so that the same performance always draws the same seeds.
    for (int h = 0; h < count; ++h)
    {
        const HeldNote& note = held[(std::size_t) h];
        Voice* chosen = nullptr;
        for (auto& v : voices)
            if (! v.isBusy())
            {
                chosen = &v;
                break;
            }
        if (chosen == nullptr)
        {
            // A released note's tail or an older sound's fade gives way first, the one nearest its end.
            for (int i = 0; i < numVoices; ++i)
            {
                Voice& v = voices[(std::size_t) i];
                if (v.isRetiring() && ! carrying[(std::size_t) i]
                    && (chosen == nullptr || v.fadeRemaining() < chosen->fadeRemaining()))
                    chosen = &v;
            }
        }
        if (chosen == nullptr)
            chosen = &voices[(std::size_t) note.voice];    // every voice holds a key: it fades, then rises
        const auto seed = nextNoteSeed (note.note);
        chosen->resetAge();
        chosen->carryOver (next, note.note, note.velocity, seed, note.pitch, Voice::handOverFadeSeconds);
        ++noteCounter;
    }
}

bool Synth::uses (const PatchRuntime* r) const
{
    if (r == nullptr)
        return false;
    if (r == runtime.get())
        return true;
    for (const auto& f : fadingRuntimes)
        if (f.get() == r)
            return true;
    return std::any_of (voices.begin(), voices.end(), [r] (const Voice& v) { return v.reads (r); });
}

void Synth::dropFadedRuntimes()
{
    auto kept = fadingRuntimes.begin();
    for (auto& r : fadingRuntimes)
    {
        if (r == nullptr)
            continue;
        const bool read = std::any_of (voices.begin(), voices.end(), [&r] (const Voice& v) { return v.reads (r.get()); });
        if (! read)
            r.reset();
        else
            *kept++ = std::move (r);    // keeps the oldest first
    }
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
        if (v.isBusy() && ! v.isRetiring() && v.heldNote() == note)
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
        // A voice fading out after a hand-over is on its way out anyway: the one nearest its end.
        for (auto& v : voices)
            if (v.isRetiring() && (chosen == nullptr || v.fadeRemaining() < chosen->fadeRemaining()))
                chosen = &v;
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
        v.forgetHistory();
    dropFadedRuntimes();
    delay.clear();
    reverb.clear();
    chorus.clear();
    tape.clear();
    touched = {};
    if (glideLength > 0)
        glidePosition = glideLength = 0;      // the chain plays the current sound's settings at once
    dcInL = dcOutL = dcInR = dcOutR = 0.0f;
}

void Synth::alignTimeline (std::int64_t sample)
{
    delay.alignWow (sample);
    chorus.alignPhase (sample, master.chorusRate);
    seedState = firstSeedState;
    noteCounter = 0;
    lastNote = -1.0f;
}

void Synth::clearAfterFault()
{
    ++faults;
    for (auto& v : voices)
        v.silence();
    dropFadedRuntimes();
    delay.clear();
    chorus.clear();
    tape.clear();
    reverb.clear();
    touched = {};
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

    renderVoiceGroups (left, right, n);
    if (fadingRuntimes.front() != nullptr)
        dropFadedRuntimes();

    runMasterChain (left, right, n);
}

// Voices that share their constants render side by side, as many per group as the kernel's lanes
// hold. Groups follow the voices' order and each group adds its voices in order, so every output
// sample sums the voices exactly as when they render one by one.
void Synth::renderVoiceGroups (float* left, float* right, int n)
{
    const LaneKernel& kernel = laneKernel();
    std::array<Voice*, numVoices> group {};
    int count = 0;
    for (auto& v : voices)
    {
        if (! v.beginRender())
            continue;
        if (count > 0 && (count == kernel.width || ! VoicePatchConstants::shared (*group[0], v)))
        {
            kernel.render (group.data(), count, left, right, n);
            count = 0;
        }
        group[(std::size_t) count++] = &v;
    }
    if (count > 0)
        kernel.render (group.data(), count, left, right, n);
}

void Synth::runMasterChain (float* left, float* right, int n)
{
    for (int start = 0; start < n;)
    {
        if (glidePosition < 0)
        {
            const int m = std::min (masterBlock, std::min (n - start, -glidePosition));
            const int done = runMasterBlock (left + start, right + start, m, glideFrom, RunningEffects::of (glideFrom),
                                             glideFrom.outGain, 0.0f);
            glidePosition += done;
            start += done;
        }
        else if (glidePosition < glideLength)
        {
            // Short steps keep each effect's settings close to where the glide is; the gain, which
            // would step audibly, moves every sample.
            const float length = (float) glideLength;
            const int m = std::min ({ glideBlock, n - start, glideLength - glidePosition });
            const auto s = glideFrom.towards (master, (float) glidePosition / length);
            const float gainStep = (master.outGain - glideFrom.outGain) / length;
            const auto run = RunningEffects::of (glideFrom).with (RunningEffects::of (master));
            // An echo that comes in starts from an empty line: fed in at once, a chord carried on
            // through the hand-over would enter it at full level and come back as a step.
            const float send = RunningEffects::of (glideFrom).delay ? 1.0f : (float) glidePosition / length;
            const int done = runMasterBlock (left + start, right + start, m, s, run, s.outGain, gainStep, send);
            glidePosition += done;
            start += done;
            if (glidePosition >= glideLength)
                glidePosition = glideLength = 0;
        }
        else
        {
            start += runMasterBlock (left + start, right + start, std::min (masterBlock, n - start), master,
                                     RunningEffects::of (master), master.outGain, 0.0f);
        }
    }
}

void Synth::startEffects (RunningEffects run)
{
    if (run.chorus && ! running.chorus && touched.chorus)
        chorus.clear();
    if (run.delay && ! running.delay && touched.delay)
        delay.clear();
    if (run.reverb && ! running.reverb && touched.reverb)
        reverb.clear();
    if (run.tape && ! running.tape && touched.tape)
        tape.clear();
    running = run;
    touched = touched.with (run);
}

// Every effect runs over the whole block before the next one; effects meet only through the signal,
// so this equals running the chain sample by sample. The voices' mix stays in `left` / `right` until
// the output stage overwrites it, so after a fault the chain can restart from the following sample.
int Synth::runMasterBlock (float* left, float* right, int n, const MasterSettings& p, RunningEffects run, float gain,
                           float gainStep, float delaySend)
{
    startEffects (run);
    const float delaySeconds = delayDivisionBeats (p.delayDiv) * 60.0f / bpm;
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
            if (run.chorus)
                chorus.process (L, R, n, p.chorusRate, p.chorusDepth, p.chorusMix);
        }
        else if (run.delay)
        {
            delay.process (L, R, n, delaySeconds, p.delayFb, p.delayTone, p.delayMix, p.tapeWow, delaySend);
        }
    }
    if (run.tape)
        tape.process (L, R, n, p.tapeDrive);
    if (run.reverb)
        reverb.process (L, R, n, p.revSize, p.revDamp, p.revMix);

    // Gain and DC blocker: a recurrence, so a loop of its own; then the guard looks for the first
    // non-finite value, and the clipper runs over what is good.
    int good = n;
    for (int i = 0; i < n; ++i)
    {
        const float g = gainStep == 0.0f ? gain : gain + gainStep * (float) i;
        const float xL = L[i] * g;
        const float xR = R[i] * g;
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
