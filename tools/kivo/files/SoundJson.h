#pragma once

#include "library/SoundRecord.h"

#include <nlohmann/json.hpp>

#include <string>

namespace kivo::tool
{

/** JSON as the tool writes it: objects keep their fields in the order they were set. */
using Json = nlohmann::ordered_json;

/** A library row as `kivo history --json` and `kivo serve` give it: names as the tool prints them, a
    loudness that is no number as null, the tempo as the float the row holds reads (118.3, not
    118.30000305175781). */
Json soundJson (const SoundRecord& sound);

/** A flat object on one line in the layout `kivo history --json` has always written, which scripts may
    compare byte for byte: ", " and ": " between fields, numbers in their shortest form (118, not
    118.0), control characters escaped as \u00XX (DEL too) and bytes that are no UTF-8 as \ufffd. */
std::string historyLine (const Json& object);

} // namespace kivo::tool
