// Hosts randomise parameters and users load old or hand-edited patches: every patch that `sanitize`
// lets through must play finite sound at every sample rate, without the output guard having to act.

#include "engine/PatchFields.h"
#include "engine/Synth.h"
#include "seed/Rng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>
#include <vector>

namespace
{
/** Every field at its minimum, its maximum or somewhere between, the extremes more often. */
kivo::Patch extremePatch (kivo::Rng& rng)
{
    kivo::Patch p;
    kivo::forEachField ([&] (const std::string&, auto field, kivo::FieldRange range)
    {
        if (! range.clamped)
            return;
        auto& value = field (p);
        using T = std::remove_reference_t<decltype (value)>;
        const int pick = rng.below (5);
        if (pick < 2)
            value = (T) range.lo;
        else if (pick < 4)
            value = (T) range.hi;
        else if constexpr (std::is_floating_point_v<T>)
            value = rng.range (range.lo, range.hi);
        else
            value = (T) range.lo + (T) rng.below ((int) (range.hi - range.lo) + 1);
    });
    p.sanitize();
    return p;
}
} // namespace

TEST (Robustness, EverySanitizedPatchRendersFiniteSoundAtEveryRate)
{
    constexpr float rates[] { 44100.0f, 48000.0f, 96000.0f };
    constexpr int patches = 300;
    kivo::Rng rng (2024);
    std::vector<float> left (512), right (512);

    for (int i = 0; i < patches; ++i)
    {
        const auto patch = extremePatch (rng);
        const float rate = rates[i % 3];
        kivo::Synth synth;
        synth.prepare (rate);
        synth.bpm = rng.range (20.0f, 300.0f);
        synth.setRuntime (kivo::buildRuntime (patch));

        const int notes[] { 0, 127, rng.below (128), 64 };
        const int blocks = (int) (rate * 0.08f) / 512;
        for (int b = 0; b < blocks; ++b)
        {
            if (b < 4)
                synth.noteOn (notes[b], b == 0 ? 1.0f : (float) rng.uniform());
            if (b == 5)
                synth.noteOn (notes[2], 0.0f);      // steal of a sounding note
            if (b == 7)
                synth.noteOff (notes[1]);
            synth.process (left.data(), right.data(), 512);
            for (int s = 0; s < 512; ++s)
            {
                ASSERT_TRUE (std::abs (left[(std::size_t) s]) <= 0.98f && std::abs (right[(std::size_t) s]) <= 0.98f)
                    << "patch " << i << " at " << rate << " Hz, block " << b << ":\n" << patch.serialize();
            }
        }
        ASSERT_EQ (synth.outputFaults(), 0u) << "patch " << i << " at " << rate << " Hz:\n" << patch.serialize();
    }
}
