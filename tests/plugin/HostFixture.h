#pragma once

#include "host/HeadlessHost.h"

#include <gtest/gtest.h>

/** Loads a fresh instance of the built bundle for each test. */
class HostTest : public testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        host = HeadlessHost::load (juce::File (KIVO_VST3_BUNDLE), error);
        ASSERT_NE (host, nullptr) << error;
        host->prepare (48000.0, 512);
    }

    void TearDown() override { host.reset(); }

    std::unique_ptr<HeadlessHost> host;
};
