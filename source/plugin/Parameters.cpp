/*
 * Builds the host parameter layout and maps switch parameter IDs to presses. Choice names come
 * from the generator's name tables. The category list gets an extra leading entry, so the index
 * minus one is the category code.
 */
#include "Parameters.h"

#include "generator/ChoiceNames.h"

namespace
{

// Copies all N names into a StringArray, in array order.
template <std::size_t N>
juce::StringArray choices (const std::array<const char*, N>& names)
{
    return juce::StringArray (names.data(), (int) N);
}

/** "Random" comes first: the index minus one is the category code. */
juce::StringArray categoryChoices()
{
    juce::StringArray names { kivo::chooseCategoryName };
    names.addArray (choices (kivo::categoryNames));
    return names;
}

} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    // Version hint 1 everywhere: hosts that order parameters by it keep this order.
    constexpr int versionHint = 1;
    using Choice = juce::AudioParameterChoice;
    using Bool = juce::AudioParameterBool;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Index 1 is Drums, which modeOf reads, and the default 0 is Synth.
    layout.add (std::make_unique<Choice> (juce::ParameterID { parameterIds::mode, versionHint }, "Mode",
                                          juce::StringArray { "Synth", "Drums" }, 0));
    // The default 0 is the leading Random entry, so categoryCodeOf gives -1.
    layout.add (std::make_unique<Choice> (juce::ParameterID { parameterIds::category, versionHint }, "Category",
                                          categoryChoices(), 0));
    layout.add (std::make_unique<Choice> (juce::ParameterID { parameterIds::style, versionHint }, "Style",
                                          choices (kivo::styleNames), 0));
    // Switches default to off, so a fresh instance counts no press.
    layout.add (std::make_unique<Bool> (juce::ParameterID { parameterIds::newSound, versionHint }, "New Sound", false));
    layout.add (std::make_unique<Bool> (juce::ParameterID { parameterIds::moreLike, versionHint }, "More Like This", false));
    // Added in the second version of the parameter list.
    constexpr int undoVersionHint = 2;
    // Undo and Redo carry hint 2, so hosts that order by hint list them after the rest.
    layout.add (std::make_unique<Bool> (juce::ParameterID { parameterIds::undo, undoVersionHint }, "Undo", false));
    layout.add (std::make_unique<Bool> (juce::ParameterID { parameterIds::redo, undoVersionHint }, "Redo", false));
    return layout;
}

std::optional<kivo::Press> pressOf (const juce::String& parameterID)
{
    // The table is built once. Order gives no priority, since every ID is different.
    static const std::pair<const char*, kivo::Press> switches[] { { parameterIds::newSound, kivo::Press::newSound },
                                                                  { parameterIds::moreLike, kivo::Press::moreLike },
                                                                  { parameterIds::undo, kivo::Press::undo },
                                                                  { parameterIds::redo, kivo::Press::redo } };
    for (const auto& [id, press] : switches)
        if (parameterID == id)
            return press;
    // Mode, category, style and any unknown ID yield no press.
    return std::nullopt;
}
