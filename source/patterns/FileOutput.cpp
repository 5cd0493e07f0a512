#include "FileOutput.h"

#include <cstdio>

namespace kivo
{

bool writeFile (const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::FILE* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return false;

    const bool written = bytes.empty() || std::fwrite (bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose flushes the buffer: on a full disk this is where the failure usually shows.
    const bool closed = std::fclose (file) == 0;
    return written && closed;
}

} // namespace kivo
