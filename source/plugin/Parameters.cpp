#include "Parameters.h"

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    // Version hint 1 everywhere: hosts that order parameters by it keep this order.
    constexpr int versionHint = 1;
    using Choice = juce::AudioParameterChoice;
    using Bool = juce::AudioParameterBool;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Choice> (juce::ParameterID { parameterIds::mode, versionHint }, "Mode",
                                          juce::StringArray { "Synth", "Drums" }, 0));
    layout.add (std::make_unique<Choice> (juce::ParameterID { parameterIds::category, versionHint }, "Category",
                                          juce::StringArray { "Random", "Stab", "Bass", "Sequence", "Atmos" }, 0));
    layout.add (std::make_unique<Choice> (juce::ParameterID { parameterIds::style, versionHint }, "Style",
                                          juce::StringArray { "Deep", "Dub", "Hypnotic", "Raw" }, 0));
    layout.add (std::make_unique<Bool> (juce::ParameterID { parameterIds::newSound, versionHint }, "New Sound", false));
    layout.add (std::make_unique<Bool> (juce::ParameterID { parameterIds::moreLike, versionHint }, "More Like This", false));
    // Added in the second version of the parameter list.
    constexpr int undoVersionHint = 2;
    layout.add (std::make_unique<Bool> (juce::ParameterID { parameterIds::undo, undoVersionHint }, "Undo", false));
    layout.add (std::make_unique<Bool> (juce::ParameterID { parameterIds::redo, undoVersionHint }, "Redo", false));
    return layout;
}

std::optional<kivo::Press> pressOf (const juce::String& parameterID)
{
    static const std::pair<const char*, kivo::Press> switches[] { { parameterIds::newSound, kivo::Press::newSound },
                                                                  { parameterIds::moreLike, kivo::Press::moreLike },
                                                                  { parameterIds::undo, kivo::Press::undo },
                                                                  { parameterIds::redo, kivo::Press::redo } };
    for (const auto& [id, press] : switches)
        if (parameterID == id)
            return press;
    return std::nullopt;
}
