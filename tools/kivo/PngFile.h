#pragma once

#include <cstdint>
#include <vector>

namespace kivo::tool
{

/** A picture as rows of 8-bit RGB pixels, top row first. */
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    Picture (int w, int h) : width (w), height (h), rgb ((std::size_t) (w * h * 3), 0) {}

    void set (int x, int y, const std::uint8_t (&colour)[3])
    {
        auto* pixel = &rgb[(std::size_t) ((y * width + x) * 3)];
        pixel[0] = colour[0];
        pixel[1] = colour[1];
        pixel[2] = colour[2];
    }
};

/** The picture as a PNG file, encoded by libpng; empty when libpng refuses it. */
std::vector<std::uint8_t> pngFile (const Picture& picture);

} // namespace kivo::tool
