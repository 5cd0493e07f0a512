#include "AllocationCounter.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace
{
thread_local bool watched = false;
// KIVO_TRAP=1 under a debugger stops at the offending call, to see who touched the heap.
const bool trapOnCall = std::getenv ("KIVO_TRAP") != nullptr;
std::atomic<std::size_t> calls { 0 };

inline void note()
{
    if (watched)
    {
        calls.fetch_add (1, std::memory_order_relaxed);
        if (trapOnCall)
            __builtin_trap();
    }
}
} // namespace

// Sanitizers bring their own allocator and offer hooks into it; without one, the harness replaces
// the C allocator. Either way calls from inside the loaded plug-in are counted too.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*onMalloc) (const volatile void*, std::size_t),
                                                          void (*onFree) (const volatile void*));

namespace
{
void onMalloc (const volatile void*, std::size_t) { note(); }

void onFree (const volatile void* pointer)
{
    if (pointer != nullptr)
        note();
}

const bool hooked = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree) != 0;
} // namespace

#else

extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size)
{
    note();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    note();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, std::size_t size)
{
    note();
    return __libc_realloc (pointer, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    note();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    note();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : 12; // ENOMEM
}

void* memalign (std::size_t alignment, std::size_t size)
{
    note();
    return __libc_memalign (alignment, size);
}

void free (void* pointer)
{
    if (pointer != nullptr)
        note();
    __libc_free (pointer);
}
}

namespace
{
constexpr bool hooked = true;
} // namespace

#endif

namespace allocationCounter
{
bool available() { return hooked; }
void watchThisThread (bool on) { watched = on; }
std::size_t count() { return calls.load(); }
void reset() { calls = 0; }
} // namespace allocationCounter
