/*
 * Renders one analysis note of a patch into a mono buffer: the render version is reset and the
 * effect sends zeroed, then a fresh synth plays the category's analysis note, releases it after
 * the held samples, and left and right are averaged. A non-finite sample ends the render with an
 * empty vector.
 */
#include "SoundAnalysis.h"

#include "engine/PatchRuntime.h"
#include "engine/Synth.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kivo
{

namespace
{
    constexpr int blockSize = 256;
    constexpr float analysisVelocity = 0.85f;
}

namespace
{
    std::shared_ptr<const PatchRuntime> runtimeFor (const Patch& measured, AnalysisTables& tables)
    {
        // When both wave selections match the cached runtime, its tables are copied into a new
        // runtime carrying this patch; otherwise a new runtime is built and kept as the cache.
        if (tables != nullptr && tables->patch.wa == measured.wa && tables->patch.wb == measured.wb)
        {
            auto runtime = std::make_shared<PatchRuntime> (*tables);
            runtime->patch = measured;
            return runtime;
        }
        tables = buildRuntime (measured);
        return tables;
    }
}

std::vector<float> renderAnalysisNote (const Patch& patch, float sampleRate, AnalysisTables& tables)
{
    auto measured = patch;
    // The search judges every sound as it first judged them: what it accepts never depends on how a
    // newer render version plays.
    measured.render = Patch {}.render;
    measured.chorusMix = 0.0f;
    measured.delayMix = 0.0f;
    measured.revMix = 0.0f;

    const auto a = analysisNoteFor (patch.category, sampleRate);

    auto synth = std::make_unique<Synth>();
    synth->prepare (sampleRate);
    synth->setRuntime (runtimeFor (measured, tables));
    synth->noteOn (a.note, analysisVelocity);

    std::vector<float> mono ((std::size_t) a.totalSamples);
    std::array<float, blockSize> left {}, right {};
    for (int start = 0; start < a.totalSamples; start += blockSize)
    {
        // The note-off is sent at the start of the block holding heldSamples: with 256-sample
        // blocks and heldSamples 1000, it comes before the block starting at 768.
        if (start <= a.heldSamples && a.heldSamples < start + blockSize)
            synth->noteOff (a.note);

        const int n = std::min (blockSize, a.totalSamples - start);
        synth->process (left.data(), right.data(), n);
        for (int i = 0; i < n; ++i)
        {
            const float m = (left[(std::size_t) i] + right[(std::size_t) i]) * 0.5f;
            if (! std::isfinite (m))
                return {};
            mono[(std::size_t) (start + i)] = m;
        }
    }
    return mono;
}

} // namespace kivo
