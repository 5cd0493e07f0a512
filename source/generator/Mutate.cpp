#include "SoundGenerator.h"

#include <algorithm>
#include <cmath>

namespace kivo
{

namespace
{
    /** Gaussian steps of one mutation attempt at amount a, drawn in the order they are applied. */
    struct Perturbation
    {
        Rng& stream;
        float a;

        float g() { return (float) stream.gauss(); }

        /** x + sigma·a·g, one fused multiply-add of (g·sigma) and a onto x. */
        float added (float x, float sigma) { return std::fmaf (g() * sigma, a, x); }

        /** x·2^(a·sigma·g): a multiplicative step, for times and frequencies. */
        float scaled (float x, float sigma) { return x * std::exp2 (a * sigma * g()); }

        void add (float& x, float sigma, float lo, float hi) { x = std::clamp (added (x, sigma), lo, hi); }
        void addTwo (float& x, float& y, float sigma, float lo, float hi)
        {
            // Both steps are drawn before either is applied.
            const float g1 = g();
            const float g2 = g();
            x = std::clamp (std::fmaf (g1 * sigma, a, x), lo, hi);
            y = std::clamp (std::fmaf (g2 * sigma, a, y), lo, hi);
        }
    };

    void perturbWave (Perturbation& step, WaveSpec& w)
    {
        for (std::size_t k = 0; k < 4; ++k)
        {
            step.add (w.a0[k], 0.25f, 0.0f, 1.0f);
            step.add (w.a1[k], 0.25f, 0.0f, 1.0f);
            step.add (w.b0[k], 0.25f, 0.0f, 1.0f);
            step.add (w.b1[k], 0.25f, 0.0f, 1.0f);
        }
        step.add (w.mix, 0.2f, 0.0f, 0.8f);
        w.tilt = step.added (w.tilt, 1.0f);
        step.add (w.fg, 0.8f, 0.0f, 4.0f);
        w.fh = step.scaled (w.fh, 0.8f);
        w.tilt = std::clamp (w.tilt, -5.0f, 1.5f);
        w.fh = std::clamp (w.fh, 1.5f, 40.0f);
        step.add (w.oe, 0.3f, -1.0f, 0.8f);
    }

    /** Moves the sound-shaping fields of q; the order of the steps is the order of the draws. */
    void perturb (Patch& q, Rng& stream, float a)
    {
        Perturbation step { stream, a };

        perturbWave (step, q.wa);
        perturbWave (step, q.wb);
        step.add (q.wtPosA, 0.2f, 0.0f, 1.0f);
        step.add (q.wtPosB, 0.3f, 0.0f, 1.0f);
        step.add (q.oscBLevel, 0.2f, 0.0f, 0.8f);

        q.cutoff = step.scaled (q.cutoff, 1.0f);
        q.reso = step.added (q.reso, 0.2f);
        q.cutoff = std::clamp (q.cutoff, 150.0f, 9000.0f);
        q.reso = std::clamp (q.reso, 0.0f, 0.8f);
        step.add (q.filterEnvAmt, 1.0f, 0.0f, 6.0f);

        q.aD = step.scaled (q.aD, 0.7f);
        q.aR = std::clamp (step.scaled (q.aR, 0.6f), 0.03f, 3.0f);
        q.fD = std::clamp (step.scaled (q.fD, 0.8f), 0.02f, 3.0f);
        q.aS = step.added (q.aS, 0.15f);
        q.aD = std::clamp (q.aD, 0.05f, 3.0f);
        q.aS = std::clamp (q.aS, 0.0f, 0.95f);

        q.lfoRate = std::clamp (step.scaled (q.lfoRate, 0.8f), 0.05f, 10.0f);
        for (int i = 0; i < std::clamp (q.numMods, 0, numModSlots); ++i)
            step.add (q.mod[(std::size_t) i].amt, 0.2f, -1.0f, 1.0f);

        step.add (q.driveMix, 0.2f, 0.0f, 1.0f);
        step.add (q.chorusMix, 0.15f, 0.0f, 0.7f);
        step.add (q.delayMix, 0.1f, 0.0f, 0.5f);
        step.add (q.revMix, 0.1f, 0.0f, 0.6f);

        if (stream.chance (0.4f * a))
            q.wb.ph = (float) stream.uniform();

        // Characters the sound does not have stay off: no draws for them.
        if (q.fmAmt > 0.0f) step.add (q.fmAmt, 0.4f, 0.0f, 3.0f);
        if (q.foldAmt > 0.0f) step.add (q.foldAmt, 0.2f, 0.0f, 1.0f);
        if (q.ringMix > 0.0f) step.add (q.ringMix, 0.2f, 0.0f, 1.0f);
        if (q.combMix > 0.0f)
        {
            const float g1 = step.g();
            const float g2 = step.g();
            q.combMix = std::clamp (std::fmaf (g1 * 0.2f, a, q.combMix), 0.0f, 1.0f);
            q.combFb = std::clamp (std::fmaf (g2 * 0.08f, a, q.combFb), 0.0f, 0.93f);
        }
        if (q.vowelMix > 0.0f) step.addTwo (q.vowelA, q.vowelB, 0.8f, 0.0f, 4.0f);
        if (q.crushAmt > 0.0f) step.add (q.crushAmt, 0.2f, 0.0f, 1.0f);
    }
}

Patch SoundGenerator::mutate (const Patch& patch, std::string_view code, float amount) const
{
    // One stream for all attempts: a rejected attempt's draws are not reused by the next.
    Rng stream (combine (combine (key.hash ("mutate"), hashName (patch.code)), hashName (code)));

    for (int i = 0; i < numMutationAttempts; ++i)
    {
        auto q = patch;
        q.code = std::string (code);
        q.parent = patch.code;

        // Later attempts step more carefully, so a near-silent or out-of-window parent can still
        // yield a usable variation.
        const float a = i < numMutationAttempts / 2 ? amount : amount * 0.5f;
        perturb (q, stream, a);

        q.outGain = 1.0f;
        q.sanitize();
        if (acceptable (q))
            return q;
    }
    return patch;
}

} // namespace kivo
