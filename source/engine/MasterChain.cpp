#include "MasterChain.h"

#include "Drive.h"
#include "SoftClip.h"

#include <algorithm>
#include <cmath>

namespace kivo
{

void MasterChain::prepare (float rate)
{
    chorus.prepare (rate);
    delay.prepare (rate);
    reverb.prepare (rate);
    tape.prepare (rate);
    // Their lines are new and silent; the tape keeps its state through a new rate.
    touched.chorus = touched.delay = touched.reverb = false;
}

void MasterChain::setAtOnce (const Patch& patch)
{
    stopGlide();
    master = MasterSettings::of (patch);
}

void MasterChain::glideTo (const Patch& patch, int length, bool afterFade)
{
    glideFrom = glidePosition < glideLength ? glideFrom.towards (master, (float) std::max (glidePosition, 0) / (float) glideLength)
                                            : master;
    master = MasterSettings::of (patch);
    glideLength = length;
    // Fading voices end with exactly the chain they were heard through; the glide then moves only
    // the effect tails and the new sound's first notes.
    glidePosition = afterFade ? -glideLength : 0;
}

void MasterChain::reset()
{
    delay.clear();
    reverb.clear();
    chorus.clear();
    tape.clear();
    touched = {};
    if (glideLength > 0)
        glidePosition = glideLength = 0;      // the chain plays the current sound's settings at once
    dcInL = dcOutL = dcInR = dcOutR = 0.0f;
    driveBeforeL = driveBeforeR = 0.0f;
}

void MasterChain::alignTimeline (std::int64_t sample)
{
    delay.alignWow (sample);
    chorus.alignPhase (sample, master.chorusRate);
}

void MasterChain::clearAfterFault()
{
    ++faultCount;
    faulted = true;
    delay.clear();
    chorus.clear();
    tape.clear();
    reverb.clear();
    touched = {};
    dcInL = dcOutL = dcInR = dcOutR = 0.0f;
    driveBeforeL = driveBeforeR = 0.0f;
}

MasterChain::MasterSettings MasterChain::MasterSettings::of (const Patch& p)
{
    MasterSettings s;
    s.fx = p.fx;
    s.driveType = p.driveType;
    s.delayDiv = p.delayDiv;
    s.render = playedRender (p.render);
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

MasterChain::MasterSettings MasterChain::MasterSettings::towards (const MasterSettings& to, float t) const
{
    const auto at = [t] (float a, float b) { return a + (b - a) * t; };
    // Down to nothing by halfway, then up to the new value: the choice switches where nothing is heard.
    const auto throughSilence = [t] (float a, float b) { return t < 0.5f ? a * (1.0f - 2.0f * t) : b * (2.0f * t - 1.0f); };
    // With every insert silent their order is free, and what each writes into its line goes on
    // from the dry signal, whichever insert came before it.
    const bool orderMoves = fx != to.fx;
    const bool driveMoves = orderMoves || driveType != to.driveType || (render >= 3) != (to.render >= 3);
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
        s.render = to.render;
    }
    return s;
}

MasterChain::RunningEffects MasterChain::RunningEffects::of (const MasterSettings& s)
{
    return { s.chorusMix > Chorus::threshold, s.delayMix > DubDelay::threshold, s.tapeDrive > Tape::threshold,
             s.revMix > Reverb::threshold };
}

MasterChain::RunningEffects MasterChain::RunningEffects::with (const RunningEffects& other) const
{
    return { chorus || other.chorus, delay || other.delay, tape || other.tape, reverb || other.reverb };
}

bool MasterChain::process (float* left, float* right, int n, float bpm)
{
    tempo = bpm;
    faulted = false;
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
    return faulted;
}

void MasterChain::startEffects (RunningEffects run)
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
int MasterChain::runMasterBlock (float* left, float* right, int n, const MasterSettings& p, RunningEffects run, float gain,
                           float gainStep, float delaySend)
{
    startEffects (run);
    const float delaySeconds = delayDivisionBeats (p.delayDiv) * 60.0f / tempo;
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
            if (p.driveMix > Drive::threshold && p.render >= 3)
                drive.processMeans (L, R, n, driveBeforeL, driveBeforeR);
            else if (p.driveMix > Drive::threshold)
                drive.process (L, R, n);
            if ((p.driveMix <= Drive::threshold || p.render < 3) && n > 0)
            {
                driveBeforeL = L[n - 1];
                driveBeforeR = R[n - 1];
            }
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

} // namespace kivo
