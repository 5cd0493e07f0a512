// Counts every global allocation and release of the test program, to prove that the calls the audio
// thread makes never touch the heap.

#include "engine/Synth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{
// Relaxed atomics count safely from any thread; only the change around the audio calls matters.
std::atomic<long> allocations { 0 };
std::atomic<long> releases { 0 };

void release (void* p) noexcept
{
    if (p != nullptr)
        releases.fetch_add (1, std::memory_order_relaxed);
    std::free (p);
}
} // namespace

// Replacing the global operator new counts every allocation in the program. A size of 0 asks
// malloc for 1 byte so that a pointer is still returned, and a failure throws as new must.
void* operator new (std::size_t size)
{
    allocations.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// Both the sized and unsized delete go through release, so each release counts once; null is freed
// but not counted.
void operator delete (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }

TEST (RealTime, PlayingStealingAndSwappingSoundsNeverTouchesTheHeap)
{
    kivo::Patch heavy;
    heavy.unison = 5;
    heavy.oscBLevel = 0.5f;
    heavy.fmAmt = 1.0f;
    heavy.combMix = 0.5f;
    heavy.vowelMix = 0.5f;
    heavy.driveMix = 0.5f;
    heavy.chorusMix = 0.5f;
    heavy.delayMix = 0.5f;
    heavy.revMix = 0.5f;
    heavy.aS = 1.0f;
    kivo::Patch plain;
    const auto first = kivo::buildRuntime (heavy);
    const auto second = kivo::buildRuntime (plain);

    kivo::Synth synth;
    synth.prepare (48000.0f);
    std::vector<float> left (1500), right (1500);

    // The runtimes and buffers are made before the counters are read, so only the calls below are
    // counted.
    const long allocationsBefore = allocations.load();
    const long releasesBefore = releases.load();

    synth.setRuntime (first);
    for (int note = 40; note < 60; ++note)      // twenty notes: four steals
    {
        synth.noteOn (note, 0.8f);
        synth.process (left.data(), right.data(), 1 + note % 37);
    }
    synth.noteOn (45, 1.0f);                    // same-note reuse
    synth.noteOff (50);
    synth.process (left.data(), right.data(), 1500);
    synth.setRuntime (second);
    synth.noteOn (60, 1.0f);
    synth.process (left.data(), right.data(), 512);
    synth.allNotesOff();
    synth.process (left.data(), right.data(), 0);
    synth.reset();
    synth.setRuntime (nullptr);
    synth.process (left.data(), right.data(), 512);

    // The test itself keeps first and second owned, so swapping runtimes frees nothing here, and
    // any count above zero comes from the audio calls.
    EXPECT_EQ (allocations.load() - allocationsBefore, 0);
    EXPECT_EQ (releases.load() - releasesBefore, 0);
}
