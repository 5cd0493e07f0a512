#include "Voice.h"

#include "voice/LaneTargets.h"

namespace kivo
{

bool Voice::beginRender()
{
    if (runtime == nullptr)
        return false;
    if (ampEnv.stage == Envelope::idle)
    {
        retiring = false;   // the note ended on its own before its hand-over fade did
        if (! pending)
            return false;
        applyPendingNote();
    }
    return true;
}

int Voice::samplesUntilWaitingNote (int limit) const
{
    if (! pending || pendingRuntime == nullptr || playedRender (pendingRuntime->patch.render) < 2)
        return limit;
    // The fade's own steps, as `planChunk` takes them, to the sample where it ends.
    float level = fadeLevel;
    for (int samples = 1; samples <= limit; ++samples)
    {
        level -= fadeStep;
        if (level <= 0.0f)
            return samples;
    }
    return limit;
}

void Voice::finishFade()
{
    if (pending)
    {
        applyPendingNote();
        return;     // the new note sounds from the next call on
    }
    silence();      // a hand-over fade: the old sound is gone
    ++age;
}

void Voice::render (float* left, float* right, int n)
{
    if (! beginRender())
        return;
    Voice* self = this;
    renderVoices (&self, 1, left, right, n);
}

} // namespace kivo
