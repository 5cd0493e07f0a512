// The plug-in's saved state comes back from projects that may be damaged or made by another version.
// The reader `setStateInformation` uses must never crash; whatever it accepts must restore a sanitized
// patch, a melody that is its own text form, and kit values a new kit could have; it is a pure
// function, so "rejects change nothing" means an empty result, the same on every call. What it accepts,
// saved again, must restore the same: the reader reads every value the writer can write.
#include "FuzzCheck.h"

#include "StateChunk.h"

#include "patterns/MelodyText.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto key = kivo::UserKey::fromString ("fuzz");
    if (size > (std::size_t) 1 << 20)
        return 0;

    const auto restored = readStateChunk (data, (int) size, key);
    const auto again = readStateChunk (data, (int) size, key);
    KIVO_FUZZ_CHECK (restored.has_value() == again.has_value());
    if (! restored)
        return 0;

    auto sanitized = restored->patch;
    sanitized.sanitize();
    KIVO_FUZZ_CHECK (sanitized == restored->patch);
    KIVO_FUZZ_CHECK (restored->patch == again->patch);

    KIVO_FUZZ_CHECK (kivo::melodyFromText (kivo::melodyToText (restored->melody)) == restored->melody);
    KIVO_FUZZ_CHECK (restored->melody == again->melody);

    const auto& kit = restored->kit;
    // A user's brightness lies within ±0.7; beyond it the kit synthesis gives non-finite samples.
    KIVO_FUZZ_CHECK (std::isfinite (kit.kitBright) && std::abs (kit.kitBright) <= 0.7f);
    KIVO_FUZZ_CHECK (kit.kitStyle >= 0 && kit.kitStyle <= 3);
    KIVO_FUZZ_CHECK (kit.kitVer >= kivo::firstKitVersion && kit.kitVer <= kivo::currentKitVersion);

    // The writer changes the tree it is given (a handle to shared data), so it gets a copy.
    kivo::SoundMaterial material;
    material.sound.melody = restored->melody;
    material.sound.kit = kit;
    juce::MemoryBlock saved;
    writeStateChunk (restored->tree.createCopy(), restored->patch, &material, saved);
    const auto reread = readStateChunk (saved.getData(), (int) saved.getSize(), key);
    KIVO_FUZZ_CHECK (reread.has_value());
    KIVO_FUZZ_CHECK (reread->patch == restored->patch);
    KIVO_FUZZ_CHECK (reread->melody == restored->melody);
    KIVO_FUZZ_CHECK (reread->kit.kitCode == kit.kitCode && reread->kit.kitSeed == kit.kitSeed);
    KIVO_FUZZ_CHECK (reread->kit.kitBright == kit.kitBright && reread->kit.kitStyle == kit.kitStyle);
    KIVO_FUZZ_CHECK (reread->kit.kitVer == kit.kitVer);
    KIVO_FUZZ_CHECK (reread->tree.getType() == restored->tree.getType());
    KIVO_FUZZ_CHECK (reread->tree.getNumChildren() == restored->tree.getNumChildren());
    for (int i = 0; i < restored->tree.getNumChildren(); ++i)
        KIVO_FUZZ_CHECK (reread->tree.getChild (i).isEquivalentTo (restored->tree.getChild (i)));
    return 0;
}
