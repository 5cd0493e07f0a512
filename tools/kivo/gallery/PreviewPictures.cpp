#include "PreviewPictures.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>

namespace kivo::tool
{

namespace
{

// The waveform's palette, by index.
constexpr std::uint8_t ground = 0, centreLine = 1, trace = 2;
const std::vector<Colour> waveformPalette { { 21, 23, 28 }, { 52, 56, 66 }, { 94, 200, 240 } };

constexpr int levelSteps = 256;

/** 2048 points at 48 kHz: 23 Hz between bins, fine enough for a bass line's notes in the lowest rows. */
constexpr int fftSize = 2048;
constexpr double lowestFrequency = 30.0;
constexpr double highestFrequency = 20000.0;
constexpr double levelRange = 90.0; // dB shown between the darkest and the brightest colour
constexpr double silence = 1e-12;   // power floor, keeps the logarithm finite in digital silence

/** Level to colour, from silence to the loudest: dark blue through violet and orange to pale yellow,
    readable for most colour-blind viewers because brightness alone rises along it. */
constexpr std::array<std::array<double, 3>, 6> levelColours { {
    { 10, 10, 24 }, { 48, 18, 96 }, { 128, 32, 120 }, { 214, 76, 72 }, { 250, 160, 40 }, { 252, 250, 180 },
} };

/** The spectrogram's palette: `levelSteps` colours from silence to the loudest. */
std::vector<Colour> levelPalette()
{
    std::vector<Colour> palette;
    for (int step = 0; step < levelSteps; ++step)
    {
        const double position = (double) step / (levelSteps - 1) * (double) (levelColours.size() - 1);
        const auto low = std::min ((std::size_t) position, levelColours.size() - 2);
        const double t = position - (double) low;
        Colour colour {};
        for (std::size_t c = 0; c < 3; ++c)
            colour[c] = (std::uint8_t) std::lround (levelColours[low][c] + t * (levelColours[low + 1][c] - levelColours[low][c]));
        palette.push_back (colour);
    }
    return palette;
}

float monoAt (const std::vector<float>& left, const std::vector<float>& right, std::size_t i)
{
    return right.empty() ? left[i] : 0.5f * (left[i] + right[i]);
}

/** FFTW's planner is not thread-safe, while executing a plan is: the plan is made once, under a lock,
    and every thread runs it on arrays of its own. */
const fftwf_plan& sharedPlan()
{
    static std::mutex planning;
    static fftwf_plan plan = nullptr;
    std::lock_guard guard (planning);
    if (plan == nullptr)
    {
        auto* in = fftwf_alloc_real (fftSize);
        auto* out = fftwf_alloc_complex (fftSize / 2 + 1);
        plan = fftwf_plan_dft_r2c_1d (fftSize, in, out, FFTW_ESTIMATE);
        fftwf_free (in);
        fftwf_free (out);
    }
    return plan;
}

struct FftwDelete
{
    void operator() (void* memory) const { fftwf_free (memory); }
};

} // namespace

Picture waveformPicture (const std::vector<float>& left, const std::vector<float>& right)
{
    Picture picture (pictureWidth, waveformHeight, waveformPalette);
    static_assert (ground == 0, "a new picture is all ground");
    const int middle = waveformHeight / 2;
    for (int x = 0; x < pictureWidth; ++x)
        picture.set (x, middle, centreLine);

    const std::size_t length = left.size();
    if (length == 0)
        return picture;
    const auto rowOf = [&] (float sample)
    {
        const double y = middle - std::clamp ((double) sample, -1.0, 1.0) * (middle - 1);
        return std::clamp ((int) std::lround (y), 0, waveformHeight - 1);
    };
    for (int x = 0; x < pictureWidth; ++x)
    {
        const auto begin = length * (std::size_t) x / (std::size_t) pictureWidth;
        const auto end = std::max (begin + 1, length * (std::size_t) (x + 1) / (std::size_t) pictureWidth);
        float low = 1.0f, high = -1.0f;
        for (auto i = begin; i < end && i < length; ++i)
        {
            const float sample = monoAt (left, right, i);
            if (! std::isfinite (sample))
                continue;
            low = std::min (low, sample);
            high = std::max (high, sample);
        }
        if (low > high)
            continue;
        for (int y = rowOf (high); y <= rowOf (low); ++y)
            picture.set (x, y, trace);
    }
    return picture;
}

Picture spectrogramPicture (const std::vector<float>& left, const std::vector<float>& right, double sampleRate)
{
    const std::size_t length = left.size();
    constexpr int bins = fftSize / 2 + 1;
    std::vector<double> power ((std::size_t) (pictureWidth * spectrogramHeight), silence);

    // Each row shows the loudest bin between its lower and upper frequency, at least its nearest bin.
    std::array<std::pair<int, int>, spectrogramHeight> rowBins {};
    const double binWidth = sampleRate / fftSize;
    const double octaves = std::log2 (highestFrequency / lowestFrequency);
    for (int row = 0; row < spectrogramHeight; ++row)
    {
        const double low = lowestFrequency * std::exp2 (octaves * row / spectrogramHeight);
        const double high = lowestFrequency * std::exp2 (octaves * (row + 1) / spectrogramHeight);
        const int first = std::clamp ((int) std::lround (low / binWidth), 0, bins - 1);
        const int last = std::clamp ((int) std::lround (high / binWidth), first, bins - 1);
        rowBins[(std::size_t) row] = { first, last };
    }

    std::array<float, fftSize> window {};
    for (int i = 0; i < fftSize; ++i)
        window[(std::size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / fftSize));

    std::unique_ptr<float, FftwDelete> in (fftwf_alloc_real (fftSize));
    std::unique_ptr<fftwf_complex, FftwDelete> out (fftwf_alloc_complex (bins));
    const auto& plan = sharedPlan();
    double loudest = silence;
    for (int x = 0; x < pictureWidth && length > 0; ++x)
    {
        // Frames centred on their column, padded with silence at the ends.
        const auto centre = (std::int64_t) ((length * (2 * (std::size_t) x + 1)) / (2 * (std::size_t) pictureWidth));
        for (int i = 0; i < fftSize; ++i)
        {
            const auto at = centre - fftSize / 2 + i;
            const float sample = at >= 0 && at < (std::int64_t) length ? monoAt (left, right, (std::size_t) at) : 0.0f;
            in.get()[i] = std::isfinite (sample) ? sample * window[(std::size_t) i] : 0.0f;
        }
        fftwf_execute_dft_r2c (plan, in.get(), out.get());
        for (int row = 0; row < spectrogramHeight; ++row)
        {
            double strongest = silence;
            for (int b = rowBins[(std::size_t) row].first; b <= rowBins[(std::size_t) row].second; ++b)
                strongest = std::max (strongest, (double) out.get()[b][0] * out.get()[b][0] + (double) out.get()[b][1] * out.get()[b][1]);
            power[(std::size_t) (row * pictureWidth + x)] = strongest;
            loudest = std::max (loudest, strongest);
        }
    }

    static const auto palette = levelPalette();
    Picture picture (pictureWidth, spectrogramHeight, palette);
    // Never less than the range above the floor: a silent preview is dark, not lit by its own floor.
    const double top = std::max (10.0 * std::log10 (loudest), 10.0 * std::log10 (silence) + levelRange);
    for (int row = 0; row < spectrogramHeight; ++row)
        for (int x = 0; x < pictureWidth; ++x)
        {
            const double level = 10.0 * std::log10 (power[(std::size_t) (row * pictureWidth + x)]);
            const double shade = std::clamp ((level - top + levelRange) / levelRange, 0.0, 1.0);
            // Low frequencies at the bottom.
            picture.set (x, spectrogramHeight - 1 - row, (std::uint8_t) std::lround (shade * (levelSteps - 1)));
        }
    return picture;
}

} // namespace kivo::tool
