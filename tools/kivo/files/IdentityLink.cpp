#include "IdentityLink.h"

#include "generator/SoundGenerator.h"
#include "library/SoundLibrary.h"

#include <algorithm>
#include <ostream>

namespace kivo::tool
{

Identity loadIdentityWithKey (Console& console)
{
    Identity identity;
    // Another instance may be making a key at this moment: the identity takes the one stored first.
    // A key that never reached the file would give this user a different family of sounds each run.
    const auto outcome = identity.adoptOrCreateKey ([] { return UserKey::random(); });
    if (! outcome.usable)
        throw ioError (outcome.message);
    if (! outcome.message.empty())
        console.err << "kivo: " << outcome.message << "\n";
    identity.sounds = std::max (identity.sounds, firstUnrecordedCounter (identity.key));
    return identity;
}

TakenCode takeSavedCode (Identity& identity, const SoundGenerator& generator, bool melody)
{
    std::string problem;
    auto taken = takeCode (identity, generator, melody, &problem);
    if (! taken.saved)
        throw ioError (problem);
    return taken;
}

UserKey storedKey (const std::string& withoutKey)
{
    Identity identity;
    // A file that cannot be read is not the same as no key yet: the user must hear which it is.
    if (const auto check = identity.load(); ! identity.hasKey && ! check.problem.empty())
        throw ioError (check.problem);
    if (! identity.hasKey)
        throw usageError ("no user key yet: " + withoutKey);
    return identity.key;
}

} // namespace kivo::tool
