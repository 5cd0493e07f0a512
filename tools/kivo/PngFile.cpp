/*
 * Encodes a Picture as PNG through libpng's simplified API in two passes: a null buffer first
 * reports the size needed, then the same call fills a buffer of that size, which is trimmed to the
 * bytes actually written.
 */
#include "PngFile.h"

#include <png.h>

namespace kivo::tool
{

std::vector<std::uint8_t> pngFile (const Picture& picture)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32) picture.width;
    image.height = (png_uint_32) picture.height;
    image.format = PNG_FORMAT_RGB;

    // The first call only measures; the second writes.
    png_alloc_size_t size = 0;
    if (! png_image_write_to_memory (&image, nullptr, &size, 0, picture.rgb.data(), 0, nullptr))
        return {};
    std::vector<std::uint8_t> bytes (size);
    if (! png_image_write_to_memory (&image, bytes.data(), &size, 0, picture.rgb.data(), 0, nullptr))
        return {};
    bytes.resize (size);
    png_image_free (&image);
    return bytes;
}

} // namespace kivo::tool
