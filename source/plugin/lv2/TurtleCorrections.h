#pragma once

#include <string>
#include <variant>

/** Corrections to the LV2 description the framework writes for the plug-in (its dsp.ttl and
    manifest.ttl), so that what a host reads matches what the plug-in accepts and the text passes
    the LV2 schemas. Each takes the file's text and gives the corrected text, or a message saying
    why the text is not laid out as expected (then nothing is to be written). */
namespace kivo::lv2
{

struct Refusal
{
    std::string message;
};

using Corrected = std::variant<std::string, Refusal>;

/** The parameters' scale points carry their position in the range (0 ... 1) while the plug-in reads
    a host's value as a plain value between the parameter's minimum and maximum: "Atmos" offered as
    1 selected "Stab". Each scale point gets the plain value of its position. A parameter is no port,
    so its port properties go; a choice among whole values says it is one through its range instead
    (atom:Int). Each parameter gets the LV2 symbol of its name, by which text hosts address it. An
    empty e-mail address goes; the plug-in is also a project, which its maintainer and release
    belong to. */
Corrected correctPluginDescription (const std::string& dspTtl);

/** The presets refer to the framework's program property; it is declared and labelled here so the
    manifest uses no undefined property. */
Corrected correctManifest (const std::string& manifestTtl);

} // namespace kivo::lv2
