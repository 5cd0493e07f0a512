#include "Synth.h"

#include "seed/Rng.h"
#include "voice/LaneTargets.h"
#include "voice/VoicePatchConstants.h"

#include <algorithm>
#include <cmath>

namespace kivo
{
namespace
{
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
    chain.prepare (rate);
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
        chain.stopGlide();
        runtime = std::move (newRuntime);
        if (runtime != nullptr)
            chain.setAtOnce (runtime->patch);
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

    chain.glideTo (newRuntime->patch, std::max (1, (int) std::lround (sampleRate * Voice::handOverFadeSeconds)), wasSounding);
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
    chain.reset();
}

void Synth::alignTimeline (std::int64_t sample)
{
    chain.alignTimeline (sample);
    seedState = firstSeedState;
    noteCounter = 0;
    lastNote = -1.0f;
}

void Synth::silenceAfterFault()
{
    for (auto& v : voices)
        v.silence();
    dropFadedRuntimes();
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

    // From render version 2 a note that waits for its voice's fade starts on the sample after the
    // fade ends, not with the next call: the call is cut there, so where the host cuts its blocks
    // changes nothing.
    if (n <= 0)
        renderVoiceGroups (left, right, n);     // an empty call still ages the voices
    for (int done = 0; done < n;)
    {
        int upTo = n;
        for (const auto& v : voices)
            upTo = std::min (upTo, done + v.samplesUntilWaitingNote (n - done));
        renderVoiceGroups (left + done, right + done, upTo - done);
        done = upTo;
    }
    if (fadingRuntimes.front() != nullptr)
        dropFadedRuntimes();

    if (chain.process (left, right, n, bpm))
        silenceAfterFault();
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

std::size_t Synth::heapBytes() const
{
    std::size_t bytes = (std::size_t) numVoices * 2 * Voice::combLength * sizeof (float);
    return bytes + chain.heapBytes();
}

} // namespace kivo
