#include "InstanceIdentity.h"

#include <mutex>

namespace kivo
{

namespace
{

/** What became of a damaged identity file that an instance of this process moved aside, and the key made
    in its place. A host may make a probing instance first, and that is the one that finds the damaged
    file: the instances the user plays with that key, made next, must still say where the file went. */
struct IdentityNotice
{
    std::mutex lock;
    UserKey key;
    std::string text;
};

IdentityNotice& identityNotice()
{
    static IdentityNotice notice;
    return notice;
}

/** Gives `identity` its key; what the user must hear about the identity file, if anything. */
std::string obtainKey (Identity& identity)
{
    // A producer expects the instrument to be theirs from the first load. Another instance may be
    // making a key at the same moment: the identity takes the one that reached the file first.
    const auto makeKey = [] { return UserKey::random(); };
    const auto outcome = identity.adoptOrCreateKey (makeKey);
    if (outcome.usable)
    {
        auto& notice = identityNotice();
        const std::scoped_lock guard (notice.lock);
        if (! outcome.message.empty())
        {
            notice.key = identity.key;
            notice.text = outcome.message;
        }
        return notice.key == identity.key ? notice.text : std::string();
    }
    // The file is the user's to mend: it is left alone, and this instance still plays, with the key the
    // file holds when it could be read, or with one of its own for as long as it is loaded.
    const bool ownKey = ! identity.hasKey;
    identity.keepInMemory (makeKey);
    return outcome.message + (ownKey ? "; this instance plays with a temporary key until it is closed"
                                     : "; this instance plays with that key without saving its counters");
}

} // namespace

InstanceIdentity loadInstanceIdentity()
{
    InstanceIdentity loaded;
    try
    {
        loaded.problem = obtainKey (loaded.identity);
    }
    catch (...)
    {
        // Without a key of its own this instance must not write a file without one.
        loaded.identity = Identity();
        loaded.identity.inMemory = true;
    }
    return loaded;
}

} // namespace kivo
