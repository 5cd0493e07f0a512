// The melody text travels inside saved projects: any bytes must read, and the melody read must write
// a text that reads back as the same melody, except that the tempo is written with six significant
// digits; from then on the text is stable.
#include "FuzzCheck.h"

#include "patterns/MelodyText.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto melody = kivo::melodyFromText (std::string_view (reinterpret_cast<const char*> (data), size));
    const auto text = kivo::melodyToText (melody);
    const auto again = kivo::melodyFromText (text);

    KIVO_FUZZ_CHECK (std::isfinite (melody.bpm));
    auto sameTempo = melody;
    sameTempo.bpm = again.bpm;
    KIVO_FUZZ_CHECK (again == sameTempo);
    KIVO_FUZZ_CHECK (kivo::melodyToText (again) == text);
    return 0;
}
