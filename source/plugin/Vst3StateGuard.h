#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

namespace juce
{
class AudioPlayHead;
}

namespace kivo
{

/** True when the framework's VST3 wrapper can take `chunk` apart safely. The wrapper ends each chunk
    it saves with a tail of its own: eight zero bytes, its private data, their size in eight
    little-endian bytes, then the word "JUCEPrivateData". Reading, it trusts that size and reads the
    private data from wherever the size points, inside the chunk or not. A chunk without the word is
    passed on whole and is always fine; one with it fits when the tail does. */
bool frameworkTailFits (std::span<const std::byte> chunk);

/** Stands in front of the framework's VST3 component for the host's component calls, so that a
    damaged project chunk is refused before the wrapper reads outside it (a crashed host). Every call
    but `setState` goes straight through; every other interface is the component's own.

    The processor answers the wrapper's interface queries with `query`: the wrapper asks the
    processor first for every interface of its component, so the host gets this front wherever it
    asks for the component. The front keeps the component alive; one front serves each component. */
class Vst3StateGuard
{
public:
    /** Answers a query for the component's base interfaces with the front (returning 0, the SDK's
        "ok"); anything else is left to the wrapper. `wrapper` is the processor's play head, which the
        framework's VST3 component sets to itself when it makes the processor; when it is not one (any
        other format), the query is left to the wrapper too. */
    std::int32_t query (const char* interfaceId, void** object, juce::AudioPlayHead* wrapper);

    class Front;

private:
    friend class Front;
    std::mutex mutex;
    Front* front = nullptr;
};

} // namespace kivo
