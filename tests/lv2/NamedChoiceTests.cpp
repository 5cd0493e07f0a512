// A host that offers a parameter's named choices sends the value of the chosen scale point; the
// plug-in must then hold that very choice. Shown through the LV2 interfaces only: the choice is sent
// as patch:Set, a block runs, and the state the plug-in saves through the state interface says
// which choice it holds.

#include "LilvHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{

struct NamedChoice
{
    const char* parameter; // as the description labels it
    const char* choice;    // the scale point's label
    const char* id;        // the parameter's id in the saved state
    int index;             // the choice's index there
};

// Each parameter runs from its last choice back to its first, so that every step moves it away
// from the choice it held before (the first choice is the default).
constexpr NamedChoice namedChoices[] = {
    { "Category", "Atmos", "category", 4 },
    { "Category", "Sequence", "category", 3 },
    { "Category", "Bass", "category", 2 },
    { "Category", "Stab", "category", 1 },
    { "Category", "Random", "category", 0 },
    { "Style", "Raw", "style", 3 },
    { "Style", "Hypnotic", "style", 2 },
    { "Style", "Dub", "style", 1 },
    { "Style", "Deep", "style", 0 },
    { "Mode", "Drums", "mode", 1 },
    { "Mode", "Synth", "mode", 0 },
};

/** The value the saved state gives parameter `id`: `<PARAM id="..." value="..."/>`. */
std::optional<double> savedValue (const std::string& state, const std::string& id)
{
    const auto element = state.find ("<PARAM id=\"" + id + "\"");
    if (element == std::string::npos)
        return std::nullopt;
    const std::string valueKey = "value=\"";
    const auto value = state.find (valueKey, element);
    if (value == std::string::npos || value > state.find ("/>", element))
        return std::nullopt;
    return std::strtod (state.c_str() + value + valueKey.size(), nullptr);
}

} // namespace

TEST (NamedChoiceTest, EachScalePointSelectsTheChoiceItNames)
{
    LilvHost host (KIVO_LV2_BUNDLE);
    ASSERT_TRUE (host.failure().empty()) << host.failure();

    for (const auto& named : namedChoices)
    {
        SCOPED_TRACE (std::string (named.parameter) + " = " + named.choice);
        const auto parameter = host.parameterLabelled (named.parameter);
        ASSERT_FALSE (parameter.empty()) << "the description has no writable parameter of that label";
        const auto value = host.scalePointValue (parameter, named.choice);
        ASSERT_TRUE (value.has_value()) << "the description offers no scale point of that label";

        const auto before = savedValue (host.savedState(), named.id);
        ASSERT_TRUE (before.has_value()) << "the saved state holds no value for " << named.id;
        ASSERT_NE (*before, named.index) << "the choice is already held, so this step would show nothing";

        host.setParameter (parameter, *value);
        host.runBlock();

        EXPECT_EQ (savedValue (host.savedState(), named.id), std::optional<double> (named.index))
            << "scale point value " << *value;
    }
}
