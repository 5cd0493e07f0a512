#include "Vst3StateGuard.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace kivo
{

namespace
{

constexpr std::string_view tailWord ("JUCEPrivateData");
constexpr std::size_t sizeFieldBytes = 8;
constexpr std::size_t leadingZeroBytes = 8;

// Our own copies of the SDK's interface identifiers: the SDK defines its constants in the wrapper's
// file only, and this file is linked into every format.
const Steinberg::TUID unknownId = INLINE_UID (0x00000000, 0x00000000, 0xC0000000, 0x00000046);
const Steinberg::TUID pluginBaseId = INLINE_UID (0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
const Steinberg::TUID componentId = INLINE_UID (0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

bool sameId (const char* a, const Steinberg::TUID& b)
{
    return std::memcmp (a, b, sizeof (Steinberg::TUID)) == 0;
}

bool isFrontId (const char* id)
{
    return sameId (id, unknownId) || sameId (id, pluginBaseId) || sameId (id, componentId);
}

/** Everything the stream holds from its start, as the wrapper reads it; empty when it cannot seek. */
std::vector<std::byte> readWhole (Steinberg::IBStream& stream)
{
    std::vector<std::byte> bytes;
    if (stream.seek (0, Steinberg::IBStream::kIBSeekSet, nullptr) != Steinberg::kResultTrue)
        return bytes;
    constexpr Steinberg::int32 step = 1 << 16;
    // The wrapper takes no chunk of 2 GB or more; reading stops there and leaves the refusal to it.
    constexpr std::size_t limit = std::numeric_limits<Steinberg::int32>::max();
    while (bytes.size() < limit)
    {
        const auto start = bytes.size();
        bytes.resize (start + step);
        Steinberg::int32 read = 0;
        stream.read (bytes.data() + start, step, &read);
        bytes.resize (start + (std::size_t) std::clamp<Steinberg::int32> (read, 0, step));
        if (read <= 0)
            break;
    }
    return bytes;
}

} // namespace

bool frameworkTailFits (std::span<const std::byte> chunk)
{
    const auto size = chunk.size();
    if (size < tailWord.size() + sizeFieldBytes)
        return true;
    const auto* end = chunk.data() + size;
    if (std::memcmp (end - tailWord.size(), tailWord.data(), tailWord.size()) != 0)
        return true;

    std::uint64_t privateBytes = 0;
    const auto* field = end - tailWord.size() - sizeFieldBytes;
    for (std::size_t byte = 0; byte < sizeFieldBytes; ++byte)
        privateBytes |= std::uint64_t (std::to_integer<unsigned> (field[byte])) << (8 * byte);
    constexpr auto tailBytes = leadingZeroBytes + sizeFieldBytes + tailWord.size();
    return size >= tailBytes && privateBytes <= size - tailBytes;
}

class Vst3StateGuard::Front final : public Steinberg::Vst::IComponent
{
public:
    Front (Vst3StateGuard& owner, Steinberg::Vst::IComponent& component)
        : guard (owner), inner (component)
    {
        inner.addRef();
    }

    ~Front()
    {
        {
            const std::scoped_lock lock (guard.mutex);
            if (guard.front == this)
                guard.front = nullptr;
        }
        // May destroy the component and, with it, the processor that owns `guard`.
        inner.release();
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID id, void** object) override
    {
        if (isFrontId (id))
        {
            addRef();
            *object = this;
            return Steinberg::kResultOk;
        }
        return inner.queryInterface (id, object);
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }

    /** A reference for a new holder, unless the last one is already gone and the front is on its way
        out on another thread. */
    bool tryAddRef()
    {
        for (auto count = references.load(); count > 0;)
            if (references.compare_exchange_weak (count, count + 1))
                return true;
        return false;
    }

    Steinberg::uint32 PLUGIN_API release() override
    {
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    Steinberg::tresult PLUGIN_API initialize (Steinberg::FUnknown* context) override { return inner.initialize (context); }
    Steinberg::tresult PLUGIN_API terminate() override { return inner.terminate(); }
    Steinberg::tresult PLUGIN_API getControllerClassId (Steinberg::TUID id) override { return inner.getControllerClassId (id); }
    Steinberg::tresult PLUGIN_API setIoMode (Steinberg::Vst::IoMode mode) override { return inner.setIoMode (mode); }

    Steinberg::int32 PLUGIN_API getBusCount (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection direction) override
    {
        return inner.getBusCount (type, direction);
    }

    Steinberg::tresult PLUGIN_API getBusInfo (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection direction,
                                              Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override
    {
        return inner.getBusInfo (type, direction, index, bus);
    }

    Steinberg::tresult PLUGIN_API getRoutingInfo (Steinberg::Vst::RoutingInfo& in, Steinberg::Vst::RoutingInfo& out) override
    {
        return inner.getRoutingInfo (in, out);
    }

    Steinberg::tresult PLUGIN_API activateBus (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection direction,
                                               Steinberg::int32 index, Steinberg::TBool state) override
    {
        return inner.activateBus (type, direction, index, state);
    }

    Steinberg::tresult PLUGIN_API setActive (Steinberg::TBool state) override { return inner.setActive (state); }
    Steinberg::tresult PLUGIN_API getState (Steinberg::IBStream* state) override { return inner.getState (state); }

    /** A chunk the wrapper could not take apart safely is damaged: the host hears that it was refused,
        and the instance keeps playing what it played. Everything else goes to the wrapper from the
        stream's start, as the host handed it. */
    Steinberg::tresult PLUGIN_API setState (Steinberg::IBStream* state) override
    {
        if (state == nullptr)
            return Steinberg::kInvalidArgument;
        if (! frameworkTailFits (readWhole (*state)))
            return Steinberg::kResultFalse;
        return inner.setState (state);
    }

private:
    Vst3StateGuard& guard;
    Steinberg::Vst::IComponent& inner;
    std::atomic<Steinberg::uint32> references { 1 };
};

std::int32_t Vst3StateGuard::query (const char* interfaceId, void** object, juce::AudioPlayHead* wrapper)
{
    *object = nullptr;
    if (! isFrontId (interfaceId))
        return Steinberg::kNoInterface;
    auto* component = dynamic_cast<Steinberg::Vst::IComponent*> (wrapper);
    if (component == nullptr)
        return Steinberg::kNoInterface;

    const std::scoped_lock lock (mutex);
    if (front == nullptr || ! front->tryAddRef())
        front = new Front (*this, *component); // its first reference is the one handed out
    *object = static_cast<Steinberg::Vst::IComponent*> (front);
    return Steinberg::kResultOk;
}

} // namespace kivo
