/*
 * Encodes an indexed picture as PNG bytes with libpng's simplified API, which writes to memory in
 * two passes: the first learns the size and the second fills a buffer of that size.
 */
#include "PngFile.h"

#include <png.h>

namespace kivo::tool
{

std::vector<std::uint8_t> pngFile (const Picture& picture)
{
    // The colour-mapped format holds between 1 and 256 palette entries, so any other palette gives
    // an empty result.
    if (picture.palette.empty() || picture.palette.size() > 256)
        return {};
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32) picture.width;
    image.height = (png_uint_32) picture.height;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = (png_uint_32) picture.palette.size();

    // The first call only measures; the second writes.
    png_alloc_size_t size = 0;
    if (! png_image_write_to_memory (&image, nullptr, &size, 0, picture.pixels.data(), 0, picture.palette.data()))
        return {};
    std::vector<std::uint8_t> bytes (size);
    if (! png_image_write_to_memory (&image, bytes.data(), &size, 0, picture.pixels.data(), 0, picture.palette.data()))
        return {};
    // The second pass reports the bytes it actually wrote, and the buffer is trimmed to that
    // count.
    bytes.resize (size);
    return bytes;
}

} // namespace kivo::tool
