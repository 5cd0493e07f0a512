#pragma once

#include "engine/Patch.h"

#include <string>

namespace kivo::tool
{

/** Reads a patch file as the plug-in reads patch text (unknown lines ignored, values sanitized). An
    unreadable file is an I/O failure; a file in which no line names a patch field is a usage error,
    since reading it would silently give the default patch. */
Patch readPatchFile (const std::string& path);

} // namespace kivo::tool
