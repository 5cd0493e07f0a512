#include "seed/UserFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace
{

/** Sets (or, for nullptr, unsets) an environment variable for the life of the object. */
class Variable
{
public:
    Variable (const char* name, const char* value) : name (name)
    {
        if (const char* old = std::getenv (name))
            saved = old;
        value != nullptr ? ::setenv (name, value, 1) : ::unsetenv (name);
    }
    ~Variable() { saved ? ::setenv (name, saved->c_str(), 1) : ::unsetenv (name); }

private:
    const char* name;
    std::optional<std::string> saved;
};

} // namespace

// The identity file and the sound library are found through the same rule, each with its own variable.
TEST (UserFolders, TheXdgVariableThenTheHomeThenTheAccount)
{
    struct Case { const char* xdg; const char* home; std::string folder; };
    const auto* account = ::getpwuid (::getuid());
    const std::string accountHome = account != nullptr && account->pw_dir != nullptr ? account->pw_dir : "/tmp";
    const Case cases[] = {
        { "/config", "/home/u", "/config" },
        // A relative or empty variable names no folder.
        { "relative/config", "/home/u", "/home/u/.config" },
        { "", "/home/u", "/home/u/.config" },
        { nullptr, "/home/u", "/home/u/.config" },
        { nullptr, "", accountHome + "/.config" },
        { nullptr, nullptr, accountHome + "/.config" },
    };
    for (const auto& c : cases)
    {
        const Variable xdg ("XDG_CONFIG_HOME", c.xdg);
        const Variable home ("HOME", c.home);
        EXPECT_EQ (kivo::userFolder ("XDG_CONFIG_HOME", ".config"), c.folder)
            << (c.xdg ? c.xdg : "(unset)") << ", " << (c.home ? c.home : "(unset)");
    }
}
