#pragma once

#include "engine/PatchRuntime.h"

#include <memory>

namespace kivo
{

/** The runtime, counted for as long as it lives, so that a leak of replaced sounds shows. */
std::shared_ptr<const PatchRuntime> counted (std::shared_ptr<const PatchRuntime> runtime);

/** How many counted runtimes made in this process are alive. */
int liveSoundRuntimes();

} // namespace kivo
