#include "KitRate.h"

#include "SampleCount.h"

#include <zita-resampler/resampler.h>

#include <cmath>
#include <limits>

namespace kivo
{
namespace
{

// Half the length of the converter's filter, in input samples: long enough that its passband reaches
// past 19 kHz at 44.1 kHz with its stopband far below a one-shot's end level.
constexpr unsigned int filterHalfLength = 48;

/** The rate as the whole number the converter needs; 0 when it is none. */
unsigned int wholeRate (float rate)
{
    return std::isfinite (rate) && rate >= 1.0f && rate <= (float) std::numeric_limits<int>::max() && std::floor (rate) == rate
               ? (unsigned int) rate
               : 0u;
}

/** Runs `in` through the converter into exactly `length` samples, aligned with the input in time: the
    converter's delay is filled with silence before and flushed with silence after. */
std::vector<float> convertOneShot (Resampler& converter, std::vector<float> in, std::size_t length)
{
    std::vector<float> out (length, 0.0f);
    if (out.empty())
        return out;
    converter.reset();

    constexpr unsigned int unlimited = 1u << 30;
    converter.inp_count = (unsigned int) converter.inpsize() / 2 - 1;
    converter.inp_data = nullptr; // silence
    converter.out_count = unlimited;
    converter.out_data = nullptr; // discarded
    converter.process();

    converter.inp_count = (unsigned int) in.size();
    converter.inp_data = in.data();
    converter.out_count = (unsigned int) out.size();
    converter.out_data = out.data();
    converter.process();

    converter.inp_count = (unsigned int) converter.inpsize() / 2;
    converter.inp_data = nullptr;
    converter.process();

    // The buffer was already a one-shot, so the filter's ringing at its ends lies far below hearing;
    // still, a sampler shows a step at the first or last sample unless they are exactly 0.
    out.front() = 0.0f;
    out.back() = 0.0f;
    return out;
}

} // namespace

std::optional<DrumKit> convertKit (const DrumKit& kit, float fromRate, float toRate)
{
    DrumKit converted = kit;
    if (samplesFor (toRate, 1.0f) == 0)
    {
        for (auto& voice : converted.samples)
            voice.clear();
        return converted;
    }

    Resampler converter;
    constexpr unsigned int mono = 1;
    if (wholeRate (fromRate) == 0 || wholeRate (toRate) == 0
        || converter.setup (wholeRate (fromRate), wholeRate (toRate), mono, filterHalfLength) != 0)
        return std::nullopt;

    for (std::size_t v = 0; v < kit.samples.size(); ++v)
    {
        const auto& in = kit.samples[v];
        const auto length = samplesFor (toRate, (float) ((double) in.size() / (double) fromRate));
        converted.samples[v] = convertOneShot (converter, in, length);
    }
    return converted;
}

} // namespace kivo
