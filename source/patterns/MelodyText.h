#pragma once

#include "Melody.h"

#include <string>
#include <string_view>

namespace kivo
{

/** The melody as saved with a sound: root|scaleName|bpm|bars|start,length,pitch,velocity;… with every
    note followed by ";". The scale index is not written. */
std::string melodyToText (const Melody& melody);

/** Reads what `melodyToText` writes. Never fails: with fewer than five "|"-separated fields the default
    melody comes back, malformed notes are skipped one by one, and `scale` is always 0. */
Melody melodyFromText (std::string_view text);

} // namespace kivo
