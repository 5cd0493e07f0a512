#pragma once

#include <cstddef>

/** Counts heap calls (allocations and frees) made by the calling thread while it is watched. The
    harness replaces the C allocator, so calls from inside the loaded plug-in are counted too. */
namespace allocationCounter
{
bool available();
void watchThisThread (bool watched);
std::size_t count();
void reset();
} // namespace allocationCounter
