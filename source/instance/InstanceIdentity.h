#pragma once

#include "generator/Identity.h"

#include <string>

namespace kivo
{

/** The identity an instance plays with, and what the user must hear about the identity file, if
    anything. */
struct InstanceIdentity
{
    Identity identity;
    std::string problem;
};

/** The user's identity for a new instance: the key in the identity file, made and saved there on the
    first load. A file that cannot serve is left to the user to mend and the instance plays with a key
    held in memory. Never throws: without a file or a random device the instance still plays. Does
    file I/O. */
InstanceIdentity loadInstanceIdentity();

} // namespace kivo
