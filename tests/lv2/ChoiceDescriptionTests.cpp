// What an LV2 host reads about the plug-in's choices from the installed bundle, through lilv as hosts
// read it: each choice names its values (scale points with the choices' labels), steps as an integer
// (its range), and every parameter has the symbol text hosts address it by ("set mode 1").

#include "LilvHost.h"

#include <lv2/atom/atom.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{

struct Choice
{
    const char* label;    // as the host lists the parameter
    const char* symbol;
    std::vector<std::string> names;    // in the order of their values
};

} // namespace

TEST (ChoiceDescriptionTest, EachChoiceNamesItsValuesAndStepsAsAnInteger)
{
    LilvHost host (KIVO_LV2_BUNDLE);
    ASSERT_TRUE (host.failure().empty()) << host.failure();

    const Choice choices[] {
        { "Mode", "mode", { "Synth", "Drums" } },
        { "Category", "category", { "Random", "Stab", "Bass", "Sequence", "Atmos" } },
        { "Style", "style", { "Deep", "Dub", "Hypnotic", "Raw" } },
    };
    for (const auto& choice : choices)
    {
        SCOPED_TRACE (choice.label);
        const auto parameter = host.parameterLabelled (choice.label);
        ASSERT_FALSE (parameter.empty()) << "no writable parameter of that label";
        const auto d = host.describe (parameter);

        EXPECT_EQ (d.symbol, choice.symbol);
        EXPECT_EQ (d.range, LV2_ATOM__Int);
        EXPECT_TRUE (d.wholeLimits) << "minimum, maximum and default are to be integers";
        EXPECT_EQ (d.minimum, std::optional<double> (0.0));
        EXPECT_EQ (d.maximum, std::optional<double> ((double) choice.names.size() - 1.0));
        EXPECT_EQ (d.defaultValue, std::optional<double> (0.0));
        ASSERT_EQ (d.scalePoints.size(), choice.names.size());
        for (std::size_t i = 0; i < choice.names.size(); ++i)
        {
            EXPECT_EQ (d.scalePoints[i].first, (double) i);
            EXPECT_EQ (d.scalePoints[i].second, choice.names[i]);
        }
    }
}

TEST (ChoiceDescriptionTest, EveryParameterHasASymbolOfItsOwn)
{
    LilvHost host (KIVO_LV2_BUNDLE);
    ASSERT_TRUE (host.failure().empty()) << host.failure();

    const std::set<std::string> expected { "mode", "category", "style", "newSound", "moreLike", "undo", "redo" };
    std::set<std::string> symbols;
    for (const auto& parameter : host.writableParameters())
        symbols.insert (host.describe (parameter).symbol);
    EXPECT_EQ (symbols, expected);
}
