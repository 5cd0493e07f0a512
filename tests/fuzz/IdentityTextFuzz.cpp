// The identity file can be edited by hand or cut short by a full disk: any bytes must read, and what
// was read must be what a save writes back (the key only when one was read, the counters as numbers).
#include "FuzzCheck.h"

#include "generator/Identity.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);
    const auto identity = Identity::fromText (text);
    const auto again = Identity::fromText (identity.toText());

    KIVO_FUZZ_CHECK (again.hasKey == identity.hasKey);
    if (identity.hasKey)
        KIVO_FUZZ_CHECK (again.key == identity.key);
    KIVO_FUZZ_CHECK (again.sounds == identity.sounds);
    KIVO_FUZZ_CHECK (again.melodies == identity.melodies);
    KIVO_FUZZ_CHECK (again.grooves == identity.grooves);
    return 0;
}
