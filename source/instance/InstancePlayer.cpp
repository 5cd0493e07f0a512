#include "InstancePlayer.h"

#include "patterns/DrumVoices.h"

namespace kivo
{

InstancePlayer::InstancePlayer (HandOver& toAudio) : handOver (toAudio)
{
    constexpr float rateBeforePreparing = 48000.0f;
    synth.prepare (rateBeforePreparing);
}

void InstancePlayer::prepare (double sampleRate, std::shared_ptr<const PatchRuntime> runtime,
                              std::shared_ptr<const SoundMaterial> material)
{
    synth.prepare ((float) sampleRate);
    // What sounds carries on at the new rate; what runs freely starts again from the timeline's start
    // where that moves nothing that is heard.
    if (! synth.sounding())
        synth.alignTimeline (0);
    expectedPosition = -1;

    // The same runtime again changes nothing; a newer one that finds no free slot is still pending
    // and arrives with a later block.
    if (runtime != nullptr)
        handOver.install (synth, runtime);
    if (material != nullptr)
        audioMaterial = std::move (material);
}

void InstancePlayer::reset()
{
    // Hosts also stop and start processing around a change of rate or block size, with notes held:
    // those carry on.
    if (! synth.sounding())
        synth.alignTimeline (0);
    expectedPosition = -1;
}

void InstancePlayer::beginBlock (const Timeline& timeline, int numSamples, bool offline)
{
    pickUpHandOver();
    if (timeline.bpm)
        synth.bpm = (float) *timeline.bpm;
    followTimeline (timeline, numSamples, offline);
}

void InstancePlayer::pickUpHandOver()
{
    const auto change = handOver.pickUp (synth, audioMaterial);
    if (! change)
        return;
    // A kit rebuilt for the rate the audio now runs at is the same kit: its hits ring on.
    const double nowRate = audioMaterial->kitRate;
    if (change->sameKit && change->wasRate > 0.0 && nowRate > 0.0)
        drumSlots.moveToRate (nowRate / change->wasRate);
    else
        drumSlots.freeAll();
}

void InstancePlayer::followTimeline (const Timeline& timeline, int numSamples, bool offline)
{
    if (! timeline.playing || ! timeline.sample)
    {
        expectedPosition = -1;
        return;
    }
    const auto sample = *timeline.sample;
    if (sample != expectedPosition)
    {
        // Offline, a bounce starts here: nothing from before it may reach it. In real time only a
        // start from silence moves what runs freely, since moving it under held notes would be heard.
        if (offline)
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

void InstancePlayer::render (Mode mode, float* left, float* right, int from, int to)
{
    if (mode == Mode::synth)
        synth.process (left + from, right + from, to - from);
    else if (audioMaterial != nullptr)
        drumSlots.mix (*audioMaterial, left, right, from, to);
}

bool InstancePlayer::dispatch (Mode mode, const std::uint8_t* data, int size)
{
    if (size < 3)
        return false;
    // Data bytes are seven bits; a host passing anything else must not reach pitches or levels
    // outside the MIDI range.
    const int type = data[0] & 0xf0;
    const int number = data[1] & 0x7f;
    const int value = data[2] & 0x7f;
    constexpr float velocityScale = 1.0f / 127.0f;
    constexpr int noteOff = 0x80, noteOn = 0x90, controlChange = 0xb0;
    constexpr int allSoundOff = 120, allNotesOff = 123;

    if (mode == Mode::drums)
    {
        if (type == noteOn && value > 0 && audioMaterial != nullptr)
            drumSlots.triggerDrum (*audioMaterial, drumVoiceForNote (number), (float) value * velocityScale);
        return type == noteOn && value > 0;
    }

    if (type == noteOn && value > 0)
    {
        synth.noteOn (number, (float) value * velocityScale);
        return true;
    }
    if (type == noteOff || type == noteOn)
        synth.noteOff (number);
    else if (type == controlChange && (number == allSoundOff || number == allNotesOff))
        synth.allNotesOff();
    return false;
}

bool InstancePlayer::endBlock()
{
    return handOver.markFaded (synth);
}

} // namespace kivo
