#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivo
{

/** Creates or truncates the file at `path` and writes `bytes` to it. False when the file cannot be
    opened, or when any write or the final close fails (a full disk is a failure, not a short file). */
bool writeFile (const std::string& path, const std::vector<std::uint8_t>& bytes);

} // namespace kivo
