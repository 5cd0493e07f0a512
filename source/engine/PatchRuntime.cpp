/*
 * Copies a patch into a new runtime and builds its two wavetables from wa and wb.
 */
#include "PatchRuntime.h"

namespace kivo
{

std::shared_ptr<const PatchRuntime> buildRuntime (const Patch& patch)
{
    auto runtime = std::make_shared<PatchRuntime>();
    runtime->patch = patch;
    runtime->tableA.build (patch.wa);
    runtime->tableB.build (patch.wb);
    return runtime;
}

} // namespace kivo
