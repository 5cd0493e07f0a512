#pragma once

#include "Lv2Plugin.h"

#include <optional>
#include <string>

namespace kivo::peers
{

/** The one text property a plug-in built with the common framework saves through the LV2 state
    interface: its key and value (the framework's own base-64 variant of the saved chunk). */
struct SavedState
{
    LV2_URID key = 0;
    std::string value;
};

/** What the plug-in saves now; empty when it saves no single text property. */
std::optional<SavedState> saveState (Lv2Plugin& plugin, UridMap& urids);

/** Gives the plug-in a saved state back; false when it refuses it. */
bool restoreState (Lv2Plugin& plugin, UridMap& urids, const SavedState& state);

/** The patch text a saved Kivo state holds (its root element's "patch" attribute); empty when the
    state is not one. */
std::optional<std::string> patchTextOf (const SavedState& state);

/** The same saved state with its patch text replaced: everything else (parameters, melody, kit, the
    history) as the plug-in wrote it. Empty when the state is not one. */
std::optional<SavedState> withPatchText (const SavedState& state, const std::string& patchText);

} // namespace kivo::peers
