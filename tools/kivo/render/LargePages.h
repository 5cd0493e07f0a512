#pragma once

#include <cstddef>

namespace kivo::tool
{

/** Asks the system to back a large buffer that is about to be written with large pages where it can
    (Linux: transparent huge pages on request). A long render fills tens of megabytes, and faulting them
    in a 4 kB page at a time costs about a tenth of the render; with 2 MB pages that cost nearly
    vanishes. A hint only: where the system declines, nothing changes. Call before the first write. */
void preferLargePages (void* data, std::size_t bytes);

} // namespace kivo::tool
