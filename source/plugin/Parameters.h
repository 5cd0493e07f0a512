#pragma once

#include "instance/Mode.h"
#include "instance/Presses.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** The host-visible parameters, in the order hosts list them. Undo and Redo came later and follow
    the first five, so saved automation and host mappings of those keep their places. */
namespace parameterIds
{
inline constexpr const char* mode = "mode";
inline constexpr const char* category = "category";
inline constexpr const char* style = "style";
inline constexpr const char* newSound = "newSound";
inline constexpr const char* moreLike = "moreLike";
inline constexpr const char* undo = "undo";
inline constexpr const char* redo = "redo";
} // namespace parameterIds

/** The parameter tree's type name; also the root tag of the saved state. */
inline constexpr const char* parameterTreeType = "KivoSynth";

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** Choice parameters hold their index as a float; hosts may hand any value in between. */
inline int choiceIndex (const std::atomic<float>* rawValue) { return (int) rawValue->load (std::memory_order_relaxed); }

inline kivo::Mode modeOf (const std::atomic<float>* rawValue)
{
    return choiceIndex (rawValue) == 1 ? kivo::Mode::drums : kivo::Mode::synth;
}

/** "Random" is the first choice, so the index minus one is the category code; -1 lets the generator choose. */
inline int categoryCodeOf (const std::atomic<float>* rawValue) { return choiceIndex (rawValue) - 1; }

inline int styleCodeOf (const std::atomic<float>* rawValue) { return choiceIndex (rawValue); }

/** A switch is on strictly above one half. */
inline bool switchIsOn (float value) { return value > 0.5f; }

/** The switch the parameter `parameterID` is, if it is one. */
std::optional<kivo::Press> pressOf (const juce::String& parameterID);
