#pragma once

namespace kivo
{

/** What the keys play: the synth, or the sound's kit, one drum a key. */
enum class Mode { synth, drums };

} // namespace kivo
