// Patch text comes from files users share and from saved projects: any bytes must read as a usable,
// sanitized patch that writes and reads back bit for bit.
#include "FuzzCheck.h"

#include "engine/Patch.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);
    const auto patch = kivo::Patch::deserialize (text);

    auto sanitized = patch;
    sanitized.sanitize();
    KIVO_FUZZ_CHECK (sanitized == patch);

    KIVO_FUZZ_CHECK (kivo::Patch::deserialize (patch.serialize()) == patch);
    return 0;
}
