#include "UserDna.h"

#include "Rng.h"

namespace kivo
{

UserDna UserDna::fromKey (const UserKey& key)
{
    // One draw per field in declaration order; the order is permanent because every generated
    // sound of the user depends on it.
    Rng rng (key.hash ("dna"));
    UserDna dna;
    dna.waveTypeA = rng.below (6);
    dna.waveTypeB = rng.below (6);
    dna.tilt = rng.range (-2.5f, 0.5f);
    dna.formantCenter = rng.logRange (2.0f, 28.0f);
    dna.formantGain = rng.range (0.0f, 2.5f);
    dna.oddEven = rng.range (-0.8f, 0.6f);
    dna.grit = rng.range (0.0f, 1.0f);
    dna.detune = rng.range (0.0f, 1.0f);
    dna.space = rng.range (0.0f, 1.0f);
    dna.brightness = rng.range (-0.7f, 0.7f);
    return dna;
}

std::array<DnaField, 10> dnaFields (const UserDna& dna)
{
    return {{
        { "waveTypeA", (double) dna.waveTypeA }, { "waveTypeB", (double) dna.waveTypeB }, { "tilt", dna.tilt },
        { "formantCenter", dna.formantCenter }, { "formantGain", dna.formantGain }, { "oddEven", dna.oddEven },
        { "grit", dna.grit }, { "detune", dna.detune }, { "space", dna.space }, { "brightness", dna.brightness },
    }};
}

} // namespace kivo
