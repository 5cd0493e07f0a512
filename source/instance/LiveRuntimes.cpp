/*
 * Wraps a runtime in a holder that counts itself alive. The returned pointer shares the holder's
 * ownership, so the count falls only when the last copy goes.
 */
#include "LiveRuntimes.h"

#include <atomic>

namespace kivo
{

namespace
{
std::atomic<int> liveRuntimes { 0 };

struct Counted
{
    explicit Counted (std::shared_ptr<const PatchRuntime> r) : runtime (std::move (r)) { ++liveRuntimes; }
    ~Counted() { --liveRuntimes; }
    Counted (const Counted&) = delete;
    Counted& operator= (const Counted&) = delete;
    std::shared_ptr<const PatchRuntime> runtime;
};
} // namespace

std::shared_ptr<const PatchRuntime> counted (std::shared_ptr<const PatchRuntime> runtime)
{
    auto holder = std::make_shared<Counted> (std::move (runtime));
    const auto* r = holder->runtime.get();
    // An aliasing pointer: it owns the holder but points at the runtime, so its release runs
    // ~Counted.
    return { std::move (holder), r };
}

int liveSoundRuntimes()
{
    return liveRuntimes.load();
}

} // namespace kivo
