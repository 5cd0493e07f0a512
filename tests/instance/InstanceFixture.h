#pragma once

#include "instance/InstanceIdentity.h"
#include "instance/SoundJobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdlib.h>
#include <string>

namespace kivo::test
{

/** One instance's sounds with a private home: the library and the identity file go to a folder of the
    test's own, and the key is fixed, so every run makes the same codes. */
class InstanceFixture : public ::testing::Test
{
public:
    /** An identity that counts in memory from the first code, with the test's key. */
    static InstanceIdentity testIdentity()
    {
        InstanceIdentity loaded;
        loaded.identity.keepInMemory ([] { return UserKey::fromString ("instance tests"); });
        return loaded;
    }

protected:
    static constexpr std::chrono::seconds patience { 120 };

    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kivo-instance-test-XXXXXX").string();
        ASSERT_NE (::mkdtemp (pattern.data()), nullptr);
        home = pattern;
        for (const char* variable : { "XDG_DATA_HOME", "XDG_CONFIG_HOME" })
        {
            const char* was = std::getenv (variable);
            saved.push_back ({ variable, was != nullptr ? std::optional<std::string> (was) : std::nullopt });
            ::setenv (variable, (home / variable).c_str(), 1);
        }
    }

    void TearDown() override
    {
        sounds.reset();
        for (const auto& [variable, value] : saved)
            value ? (void) ::setenv (variable, value->c_str(), 1) : (void) ::unsetenv (variable);
        std::error_code ignored;
        std::filesystem::remove_all (home, ignored);
    }

    SoundJobs& start()
    {
        sounds = std::make_unique<SoundJobs> (testIdentity(), nullptr, [this] { ++changes; });
        return *sounds;
    }

    void waitForJobs() { ASSERT_TRUE (sounds->waitForJobs (patience)); }

    std::filesystem::path home;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    std::unique_ptr<SoundJobs> sounds;
    std::atomic<int> changes { 0 };
};

} // namespace kivo::test
