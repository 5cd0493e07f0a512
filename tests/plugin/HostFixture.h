#pragma once

#include "host/HeadlessHost.h"

#include "generator/Identity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

/** The user's identity file as every instance of the test run shares it. */
inline kivo::Identity identityOnDisk()
{
    kivo::Identity identity;
    identity.load();
    return identity;
}

/** Loads a fresh instance of the built bundle for each test. */
class HostTest : public testing::Test
{
protected:
    void SetUp() override
    {
        host = loadInstance();
        ASSERT_NE (host, nullptr);
    }

    void TearDown() override { host.reset(); }

    static std::unique_ptr<HeadlessHost> loadInstance (double rate = 48000.0, int blockSize = 512)
    {
        juce::String error;
        auto instance = HeadlessHost::load (juce::File (KIVO_VST3_BUNDLE), error);
        EXPECT_NE (instance, nullptr) << error;
        if (instance != nullptr)
            instance->prepare (rate, blockSize);
        return instance;
    }

    /** Waits (processing blocks, as a playing host does) until the condition holds. */
    static bool waitFor (HeadlessHost& instance, const std::function<bool()>& condition, int timeoutMs = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            instance.process (512);
            HeadlessHost::pump (5);
        }
        return true;
    }

    /** An attribute of the instance's saved state. */
    static juce::String stateAttribute (HeadlessHost& instance, const char* name)
    {
        const auto state = instance.getPluginChunk();
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        return xml != nullptr ? xml->getStringAttribute (name) : juce::String();
    }

    static juce::String patchCode (HeadlessHost& instance)
    {
        return stateAttribute (instance, "patch").upToFirstOccurrenceOf ("\n", false, false).fromFirstOccurrenceOf ("code=", false, false);
    }

    /** Switches a "New Sound" style switch on (and off again, ready for the next press). */
    static void press (HeadlessHost& instance, const char* name)
    {
        instance.setParameter (name, 1.0f);
        instance.setParameter (name, 0.0f);
    }

    std::unique_ptr<HeadlessHost> host;
};
