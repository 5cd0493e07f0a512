#include "PluginProcessor.h"

#include "Companion.h"
#include "StateChunk.h"

#include "engine/PatchRuntime.h"
#include "generator/SoundAnalysis.h"
#include "patterns/DrumVoices.h"

namespace
{

constexpr int destructionWaitMs = 5000;
constexpr int chooseCategory = -1;
/** How often the message thread looks for replaced runtimes whose fades are over, and for presses
    made on other threads. */
constexpr int retireIntervalMs = 50;
/** How long a state call or an offline block waits for the sound it needs; a sound takes well under
    a second, a sanitizer build on a busy machine several. */
constexpr std::chrono::milliseconds jobPatience { 60000 };

const char* const listenedParameters[] { parameterIds::newSound, parameterIds::moreLike, parameterIds::undo,
                                         parameterIds::redo, parameterIds::mode };

std::atomic<int> liveRuntimes { 0 };

/** What became of a damaged identity file that an instance of this process moved aside, and the key made
    in its place. A host may make a probing instance first, and that is the one that finds the damaged
    file: the instances the user plays with that key, made next, must still say where the file went. */
struct IdentityNotice
{
    std::mutex lock;
    kivo::UserKey key;
    std::string text;
};

IdentityNotice& identityNotice()
{
    static IdentityNotice notice;
    return notice;
}

/** The runtime, counted for as long as it lives, so that a leak of replaced sounds shows. */
std::shared_ptr<const kivo::PatchRuntime> counted (std::shared_ptr<const kivo::PatchRuntime> runtime)
{
    struct Counted
    {
        explicit Counted (std::shared_ptr<const kivo::PatchRuntime> r) : runtime (std::move (r)) { ++liveRuntimes; }
        ~Counted() { --liveRuntimes; }
        Counted (const Counted&) = delete;
        Counted& operator= (const Counted&) = delete;
        std::shared_ptr<const kivo::PatchRuntime> runtime;
    };
    auto holder = std::make_shared<Counted> (std::move (runtime));
    const auto* r = holder->runtime.get();
    return { std::move (holder), r };
}


} // namespace

/** How many sound runtimes made by the instances in this process are alive: the current sound of each
    instance, plus those still fading or being built. Exported for tests and diagnostics, which look it
    up in the loaded bundle by name. */
extern "C" __attribute__ ((visibility ("default"))) int kivoLiveSoundRuntimes()
{
    return liveRuntimes.load();
}

KivoSynthProcessor::KivoSynthProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, parameterTreeType, createParameterLayout())
{
    modeValue = parameters.getRawParameterValue (parameterIds::mode);
    categoryValue = parameters.getRawParameterValue (parameterIds::category);
    styleValue = parameters.getRawParameterValue (parameterIds::style);

    for (const auto* id : listenedParameters)
        parameters.addParameterListener (id, this);

    // Nothing may throw into the host: without a file or a random device the instance still plays.
    std::string identityProblem;
    try
    {
        identityProblem = obtainKey();
    }
    catch (...)
    {
        // Without a key of its own this instance must not write a file without one.
        identity = kivo::Identity();
        identity.inMemory = true;
    }
    session = std::make_shared<SoundSession> (identity, identityProblem);

    synth.prepare ((float) sampleRate);
    sendChangeMessage();

    // No sound yet: a host that scans the plug-in, or restores a project into it, must not spend one
    // of the user's codes. The first sound comes when the instance is about to play without one.
    startTimer (retireIntervalMs);
}

KivoSynthProcessor::~KivoSynthProcessor()
{
    stopTimer();
    {
        const std::scoped_lock life (context->lifeLock);
        context->alive = false;
    }
    for (const auto* id : listenedParameters)
        parameters.removeParameterListener (id, this);
    cancelPendingUpdate();
    pool.removeAllJobs (true, destructionWaitMs);
}

std::string KivoSynthProcessor::obtainKey()
{
    // A producer expects the instrument to be theirs from the first load. Another instance may be
    // making a key at the same moment: the identity takes the one that reached the file first.
    const auto makeKey = [] { return kivo::UserKey::random(); };
    const auto outcome = identity.adoptOrCreateKey (makeKey);
    if (outcome.usable)
    {
        auto& notice = identityNotice();
        const std::scoped_lock guard (notice.lock);
        if (! outcome.message.empty())
        {
            notice.key = identity.key;
            notice.text = outcome.message;
        }
        return notice.key == identity.key ? notice.text : std::string();
    }
    // The file is the user's to mend: it is left alone, and this instance still plays, with the key the
    // file holds when it could be read, or with one of its own for as long as it is loaded.
    const bool ownKey = ! identity.hasKey;
    identity.keepInMemory (makeKey);
    return outcome.message + (ownKey ? "; this instance plays with a temporary key until it is closed"
                                     : "; this instance plays with that key without saving its counters");
}

bool KivoSynthProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    return layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

//==============================================================================
// Switches and actions

void KivoSynthProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Any thread, the audio thread included (automation arrives there): only atomics here. Only the
    // message thread is woken at once; a press made on another thread is taken by the timer, or by
    // the next block when the host renders offline, since posting a message from the audio thread
    // could wait on the queue's lock.
    if (const auto press = PressSwitches::switchOf (parameterID))
        switches.moved (*press, switchIsOn (newValue), restoringParameters);
    else if (parameterID == parameterIds::mode)
    {
        context->mode = choiceIndex (modeValue) == 1 ? (int) Mode::drums : (int) Mode::synth;
        modeChanged = true;
    }
    else
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
        triggerAsyncUpdate();
}

void KivoSynthProcessor::handleAsyncUpdate()
{
    const std::scoped_lock life (context->lifeLock);
    if (! context->alive)
        return;

    takePresses();
    releaseSwitches();
    if (firstSoundWanted.exchange (false))
        makeFirstSoundIfNone();
    if (modeChanged.exchange (false))
        sendChangeMessage();
}

void KivoSynthProcessor::takePresses()
{
    for (int n = switches.take (Press::newSound); n > 0; --n)
        newSoundAction();
    for (int n = switches.take (Press::moreLike); n > 0; --n)
        moreLikeAction();
    for (int n = switches.take (Press::undo); n > 0; --n)
        undo();
    for (int n = switches.take (Press::redo); n > 0; --n)
        redo();
}

void KivoSynthProcessor::releaseSwitches()
{
    // Hosts show the switches as latching buttons: turned off again, every click is a press. The
    // move to off counts as no press, and a project being restored keeps its switches as saved.
    if (restoringParameters || isNonRealtime())
        return;
    for (const auto* id : { parameterIds::newSound, parameterIds::moreLike, parameterIds::undo, parameterIds::redo })
        if (auto* parameter = parameters.getParameter (id); parameter != nullptr && switchIsOn (parameter->getValue()))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (0.0f);
            parameter->endChangeGesture();
        }
}

bool KivoSynthProcessor::needsFirstSound() const
{
    return ! soundDecided && identity.hasKey && ! context->jobsPending() && getPatch().code.empty();
}

void KivoSynthProcessor::makeFirstSoundIfNone()
{
    if (! needsFirstSound())
        return;
    soundDecided = true;
    generateNew (chooseCategory);
}

void KivoSynthProcessor::newSoundAction()
{
    if (modeOf (modeValue) == Mode::drums && getPreview() != nullptr)
        newKit();
    else
        generateNew (categoryCodeOf (categoryValue));
}

void KivoSynthProcessor::moreLikeAction()
{
    // Before the first sound there is nothing to vary, even if one is on its way.
    if (choiceIndex (modeValue) == 0 && ! getPatch().code.empty())
        moreLikeThis();
}

void KivoSynthProcessor::generateNew (int category)
{
    const int style = styleCodeOf (styleValue);
    startSoundJob ([category, style, context = context] (SoundSession& sounds)
    {
        // A player in Drums mode keeps the kit under their fingers.
        return sounds.newSound (category, style, context->mode == (int) Mode::drums);
    });
}

void KivoSynthProcessor::moreLikeThis()
{
    startSoundJob ([] (SoundSession& sounds) { return sounds.moreLikeThis(); });
}

void KivoSynthProcessor::newKit()
{
    const int style = styleCodeOf (styleValue);
    startSoundJob ([style] (SoundSession& sounds) { return sounds.newKit (style); });
}

void KivoSynthProcessor::undo()
{
    startSoundJob ([] (SoundSession& sounds) { return sounds.undo(); });
}

void KivoSynthProcessor::redo()
{
    startSoundJob ([] (SoundSession& sounds) { return sounds.redo(); });
}

//==============================================================================
// Jobs and commits

void KivoSynthProcessor::startSoundJob (std::function<std::optional<kivo::Sound> (SoundSession&)> action)
{
    soundDecided = true;
    ++context->queuedJobs;
    context->jobStarted();
    // The job reads only what it carries; it touches the processor only through the completion, which
    // runs on the message thread once the processor is known to be alive.
    pool.addJob ([this, context = context, session = session, action = std::move (action)]
    {
        std::optional<kivo::Sound> sound;
        try
        {
            sound = action (*session);
        }
        catch (...)
        {
            sound.reset(); // nothing to commit; the instance plays on with what it has
        }
        handOver (context, *session, std::move (sound));
        context->jobFinished();
        session->settle();
    });
}

void KivoSynthProcessor::handOver (const std::shared_ptr<ProcessorContext>& context, SoundSession& session,
                                   std::optional<kivo::Sound> sound)
{
    // Jobs run one at a time in press order; one that finishes while newer ones wait hands nothing to
    // the audio (its sound is in the history all the same).
    const auto finish = [&context] { return context->queuedJobs.fetch_sub (1) == 1; };
    if (! sound || context->queuedJobs.load() > 1)
    {
        finish();
        if (sound)
            session.skipHandOver();
        return;
    }

    // Only what differs from what the audio has is built: a new kit keeps the runtime, a variation
    // keeps the kit.
    auto result = std::make_shared<BuildResult>();
    try
    {
        result->patch = sound->patch;
        const auto& heard = session.heard();
        if (! heard || ! (heard->patch == sound->patch))
            result->runtime = counted (kivo::buildRuntime (sound->patch));
        if (! heard || heard->melody != sound->melody || heard->kit != sound->kit)
        {
            PreviewData preview;
            preview.melody = sound->melody;
            result->preview = std::make_shared<const PreviewData> (
                withKit (std::move (preview), session.key(), sound->kit, context->sampleRate));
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

    // Straight from the job: the hand-over is safe from any thread, and whoever waits for the sound
    // (a state call, an offline render) may be holding the message thread.
    const std::scoped_lock life (context->lifeLock);
    if (context->alive)
        complete (std::move (*result));
}

void KivoSynthProcessor::complete (BuildResult result)
{
    commit (result.patch, std::move (result.runtime), std::move (result.preview));
    sendChangeMessage();
    followSampleRate();
}

void KivoSynthProcessor::followSampleRate()
{
    const double rate = context->sampleRate;
    std::shared_ptr<const PreviewData> base;
    {
        const std::scoped_lock lock (patchLock);
        if (currentPreview == nullptr || currentPreview->kitRate == rate)
            return;
        if (rebuildBase == currentPreview && rebuildRate == rate)
            return;     // already under way
        base = rebuildBase = currentPreview;
        rebuildRate = rate;
    }

    context->jobStarted();
    pool.addJob ([this, context = context, base, rate]
    {
        std::shared_ptr<const PreviewData> rebuilt;
        try
        {
            rebuilt = std::make_shared<const PreviewData> (atRate (*base, rate));
        }
        catch (...)
        {
            rebuilt = nullptr;  // the old kit plays on; the next completion asks again
        }
        {
            const std::scoped_lock life (context->lifeLock);
            if (context->alive)
                completeRateRebuild (base, rebuilt);
        }
        context->jobFinished();
    });
}

void KivoSynthProcessor::completeRateRebuild (const std::shared_ptr<const PreviewData>& base,
                                              std::shared_ptr<const PreviewData> rebuilt)
{
    bool stillCurrent = false;
    {
        const std::scoped_lock lock (patchLock);
        stillCurrent = currentPreview == base;
        if (rebuildBase == base)
            rebuildBase = nullptr;
    }
    // A sound that arrived meanwhile brought its own kit, and its completion has asked for its own
    // rebuild if it needs one.
    if (stillCurrent && rebuilt != nullptr && rebuilt->kitRate == context->sampleRate)
    {
        commit (getPatch(), nullptr, std::move (rebuilt));
        sendChangeMessage();
    }
    followSampleRate();
}

void KivoSynthProcessor::commit (const kivo::Patch& patch, std::shared_ptr<const kivo::PatchRuntime> runtime,
                                 std::shared_ptr<const PreviewData> preview)
{
    {
        const std::scoped_lock lock (patchLock);
        currentPatch = patch;
        if (runtime != nullptr)
            currentRuntime = runtime;
        if (preview != nullptr)
            currentPreview = preview;
    }

    toAudio.post (std::move (runtime), std::move (preview));
}

kivo::Patch KivoSynthProcessor::getPatch() const
{
    const std::scoped_lock lock (patchLock);
    return currentPatch;
}

std::shared_ptr<const PreviewData> KivoSynthProcessor::getPreview() const
{
    const std::scoped_lock lock (patchLock);
    return currentPreview;
}

//==============================================================================
// Audio

void KivoSynthProcessor::prepareToPlay (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    context->sampleRate = newSampleRate;
    prepared = true;
    synth.prepare ((float) newSampleRate);
    // What sounds carries on at the new rate; what runs freely starts again from the timeline's start
    // where that moves nothing that is heard.
    if (! synth.sounding())
        synth.alignTimeline (0);
    expectedPosition = -1;

    {
        const std::scoped_lock lock (patchLock);
        // The same runtime again changes nothing; a newer one that finds no free slot is still
        // pending and arrives with a later block.
        if (auto next = currentRuntime; next != nullptr)
            toAudio.install (synth, next);
        if (currentPreview != nullptr)
            audioPreview = currentPreview;
    }
    followSampleRate();
}

void KivoSynthProcessor::reset()
{
    // Hosts also stop and start processing around a change of rate or block size, with notes held:
    // those carry on.
    if (! synth.sounding())
        synth.alignTimeline (0);
    expectedPosition = -1;
}

void KivoSynthProcessor::timerCallback()
{
    toAudio.releaseFaded();
    // What other threads could not wake the message thread for.
    handleAsyncUpdate();
}

void KivoSynthProcessor::finishJobsBeforeOfflineBlock()
{
    // Offline the audio thread may wait: the render is the same however fast the machine is.
    takePresses();
    makeFirstSoundIfNone();
    if (context->jobsPending())
        context->waitForJobs (jobPatience);
}

void KivoSynthProcessor::followTimeline (int numSamples)
{
    auto* playHead = getPlayHead();
    const auto position = playHead != nullptr ? playHead->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();
    if (! position || ! position->getIsPlaying() || ! position->getTimeInSamples())
    {
        expectedPosition = -1;
        return;
    }
    const auto sample = (std::int64_t) *position->getTimeInSamples();
    if (sample != expectedPosition)
    {
        // Offline, a bounce starts here: nothing from before it may reach it. In real time only a
        // start from silence moves what runs freely, since moving it under held notes would be heard.
        if (isNonRealtime())
        {
            synth.reset();
            drumSlots.freeAll();
            synth.alignTimeline (sample);
        }
        else if (expectedPosition < 0 && ! synth.sounding())
        {
            synth.alignTimeline (sample);
        }
    }
    expectedPosition = sample + numSamples;
}

void KivoSynthProcessor::pickUpHandOver()
{
    const auto change = toAudio.pickUp (synth, audioPreview);
    if (! change)
        return;
    // A kit rebuilt for the rate the audio now runs at is the same kit: its hits ring on.
    const double nowRate = audioPreview->kitRate;
    if (change->sameKit && change->wasRate > 0.0 && nowRate > 0.0)
        drumSlots.moveToRate (nowRate / change->wasRate);
    else
        drumSlots.freeAll();
}

void KivoSynthProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    buffer.clear();
    const int n = buffer.getNumSamples();
    if (isNonRealtime())
        finishJobsBeforeOfflineBlock();
    else if (! soundDecided)
        firstSoundWanted = true;     // the timer makes it: nothing here may wait or post
    pickUpHandOver();

    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
            if (const auto bpm = position->getBpm())
                synth.bpm = (float) *bpm;
    followTimeline (n);

    if (buffer.getNumChannels() < 1)
        return;
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : left;

    const Mode mode = modeOf (modeValue);
    const PreviewData* preview = mode == Mode::drums ? audioPreview.get() : nullptr;

    int cursor = 0;
    for (const auto event : midi)
    {
        const int t = juce::jlimit (0, n, event.samplePosition);
        if (t > cursor)
        {
            renderSegment (mode, preview, left, right, cursor, t);
            cursor = t;
        }
        dispatch (mode, preview, event.data, event.numBytes);
    }
    if (cursor < n)
        renderSegment (mode, preview, left, right, cursor, n);
    toAudio.markFaded (synth);
}

void KivoSynthProcessor::renderSegment (Mode mode, const PreviewData* preview, float* left, float* right, int from, int to)
{
    if (mode == Mode::synth)
        synth.process (left + from, right + from, to - from);
    else if (preview != nullptr)
        drumSlots.mix (*preview, left, right, from, to);
}

void KivoSynthProcessor::dispatch (Mode mode, const PreviewData* preview, const juce::uint8* data, int size)
{
    // Raw bytes rather than MidiMessage: a long system-exclusive message would allocate.
    if (size < 3)
        return;
    // Data bytes are seven bits; a host passing anything else must not reach pitches or levels
    // outside the MIDI range.
    const int type = data[0] & 0xf0;
    const int number = data[1] & 0x7f;
    const int value = data[2] & 0x7f;
    constexpr float velocityScale = 1.0f / 127.0f;
    constexpr int allSoundOff = 120, allNotesOff = 123;

    if (mode == Mode::drums)
    {
        if (type == 0x90 && value > 0 && preview != nullptr)
            drumSlots.triggerDrum (*preview, kivo::drumVoiceForNote (number), (float) value * velocityScale);
        return;
    }

    if (type == 0x90 && value > 0)
        synth.noteOn (number, (float) value * velocityScale);
    else if (type == 0x80 || type == 0x90)
        synth.noteOff (number);
    else if (type == 0xb0 && (number == allSoundOff || number == allNotesOff))
        synth.allNotesOff();
}

//==============================================================================
// State

void KivoSynthProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    // The state names the sound the instance plays or is about to play: a project saved before the
    // first sound arrived reopens as that sound, not as another one each time. Before the host has
    // prepared the instance no sound is due: VST3 hosts read the state of every instance they make,
    // scanners included.
    if (prepared)
        makeFirstSoundIfNone();
    if (context->jobsPending())
        context->waitForJobs (jobPatience);

    const auto preview = getPreview();
    const auto history = session->history();
    writeStateChunk (parameters.copyState(), getPatch(), preview.get(), destination, &history, session->libraryProblem(),
                     session->identityProblem());
}

void KivoSynthProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto restored = readStateChunk (data, sizeInBytes, identity.key);
    if (! restored)
        return;

    if (restored->tree.hasType (parameterTreeType))
    {
        restoringParameters = true;
        parameters.replaceState (restored->tree);
        restoringParameters = false;
    }
    sendChangeMessage();

    // A state saved before any sound existed names none: the instance makes its first sound as if
    // nothing had been restored.
    if (restored->patch.code.empty() && restored->history.empty())
        return;
    startSoundJob ([current = kivo::SoundHistory::Step { restored->patch, restored->melody, restored->kit },
                    history = std::move (restored->history), position = restored->historyPosition] (SoundSession& sounds)
    {
        return std::optional<kivo::Sound> (sounds.restore (current, history, position));
    });
    // The restored sound is what the next block plays, whether the host plays in real time or renders
    // a bounce straight away.
    context->waitForJobs (jobPatience);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KivoSynthProcessor();
}
