#pragma once

#include "kivo/render/PngFile.h"

#include <vector>

namespace kivo::tool
{

/** The size of the gallery's pictures of a preview: a card's width, twice over for sharp lines on
    high-density screens. */
constexpr int pictureWidth = 960;
constexpr int waveformHeight = 140;
constexpr int spectrogramHeight = 240;

/** The preview's outline: per column of pixels the lowest and highest sample of the channels' mean,
    on a dark ground with the centre line drawn. */
Picture waveformPicture (const std::vector<float>& left, const std::vector<float>& right);

/** The preview's spectrum over time (FFTW): time from left to right, frequency upwards on a logarithmic
    scale from 30 Hz to 20 kHz, level in colour from 90 dB under the loudest point to the loudest. */
Picture spectrogramPicture (const std::vector<float>& left, const std::vector<float>& right, double sampleRate);

} // namespace kivo::tool
