#include "LargePages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kivo::tool
{

void preferLargePages ([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only whole large pages inside the buffer: the advice must not reach memory the buffer does not own.
    constexpr std::uintptr_t largePage = 2u << 20;
    const auto begin = ((std::uintptr_t) data + largePage - 1) & ~(largePage - 1);
    const auto end = ((std::uintptr_t) data + bytes) & ~(largePage - 1);
    if (end > begin)
        ::madvise ((void*) begin, end - begin, MADV_HUGEPAGE);
#endif
}

} // namespace kivo::tool
