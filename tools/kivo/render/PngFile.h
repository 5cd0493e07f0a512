#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kivo::tool
{

using Colour = std::array<std::uint8_t, 3>;

/** A picture of at most 256 colours: rows of palette indices, top row first. The gallery's pictures
    need few colours, and an indexed PNG is a third of the data to compress and to load. */
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<Colour> palette;

    Picture (int w, int h, std::vector<Colour> colours)
        : width (w), height (h), pixels ((std::size_t) (w * h), 0), palette (std::move (colours))
    {
    }

    void set (int x, int y, std::uint8_t colour) { pixels[(std::size_t) (y * width + x)] = colour; }
    const Colour& colourAt (int x, int y) const { return palette[pixels[(std::size_t) (y * width + x)]]; }
};

/** The picture as a PNG file, encoded by libpng; empty when libpng refuses it. */
std::vector<std::uint8_t> pngFile (const Picture& picture);

} // namespace kivo::tool
