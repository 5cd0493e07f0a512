#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// JUCE must be initialised before any plug-in is loaded, and stay so for the whole run.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
