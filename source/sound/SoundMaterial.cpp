/*
 * Makes play-ready material: materialOf wraps a sound and passes it to atRate, which synthesises
 * the kit from the sound's kit values at that rate and records the rate.
 */
#include "SoundMaterial.h"

namespace kivo
{

SoundMaterial materialOf (Sound sound, double sampleRate)
{
    SoundMaterial material;
    material.sound = std::move (sound);
    return atRate (std::move (material), sampleRate);
}

SoundMaterial atRate (SoundMaterial material, double sampleRate)
{
    material.kit = makeKit (material.sound.kit, (float) sampleRate);
    material.kitRate = sampleRate;
    return material;
}

} // namespace kivo
