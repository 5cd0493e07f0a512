/*
 * Checks what a host reads from a fresh instance of the built bundle, loaded and prepared by the
 * HostTest fixture. It covers the plug-in's description, and its own parameters in order with
 * their choices and defaults beside the wrapper's bypass and controller parameters. It also covers
 * its output layouts, its single program as the VST3 unit interface reports it, and whether a held
 * note gives audible, bounded output at several rates and block sizes.
 */
#include "HostFixture.h"

#include <cmath>

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

namespace
{

// One row of the expected parameter table: an empty choices list marks a switch, whose choices are
// not checked.
struct ExpectedParameter
{
    const char* name;
    std::vector<juce::String> choices;
    const char* defaultText;
};

// Matched by position against ownParameters, so the order here is the order hosts see and must not
// be shuffled.
const std::vector<ExpectedParameter> expectedParameters {
    { "Mode", { "Synth", "Drums" }, "Synth" },
    { "Category", { "Random", "Stab", "Bass", "Sequence", "Atmos" }, "Random" },
    { "Style", { "Deep", "Dub", "Hypnotic", "Raw" }, "Deep" },
    { "New Sound", {}, "Off" },
    { "More Like This", {}, "Off" },
    // Added later, after the first five, so saved automation of those keeps its places.
    { "Undo", {}, "Off" },
    { "Redo", {}, "Off" },
};

/** The plug-in's own parameters, without the wrapper's Bypass and hidden MIDI controller ones. */
std::vector<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    // Filtering by name keeps the plug-in's own parameters in the wrapper's order, so index i
    // lines up with expectedParameters[i].
    std::vector<juce::AudioProcessorParameter*> own;
    for (auto* p : plugin.getParameters())
    {
        const auto name = p->getName (64);
        if (! name.startsWith ("MIDI CC") && name != "Bypass")
            own.push_back (p);
    }
    return own;
}

} // namespace

TEST_F (HostTest, IdentityAsHostsSeeIt)
{
    const auto& d = host->description();
    // Exact strings: a change to the name, maker or version shows up here as a failure.
    EXPECT_EQ (d.name, "Kivo t Synth");
    EXPECT_EQ (d.manufacturerName, "Kivo");
    EXPECT_EQ (d.version, "0.1.0");
    EXPECT_TRUE (d.category.contains ("Instrument"));
    EXPECT_TRUE (d.category.contains ("Synth"));
    EXPECT_TRUE (d.isInstrument);
    EXPECT_TRUE (host->plugin().acceptsMidi());
    EXPECT_FALSE (host->plugin().producesMidi());
    // The tail the plug-in reports is exactly three seconds.
    EXPECT_DOUBLE_EQ (host->plugin().getTailLengthSeconds(), 3.0);
}

TEST_F (HostTest, ParametersInOrderWithTheirChoicesAndDefaults)
{
    const auto own = ownParameters (host->plugin());
    // The count is checked first, so a missing or extra parameter fails before the per-index loop
    // can read past either list.
    ASSERT_EQ (own.size(), expectedParameters.size());

    for (size_t i = 0; i < own.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        auto* p = own[i];
        SCOPED_TRACE (expected.name);
        EXPECT_EQ (p->getName (64), expected.name);
        EXPECT_EQ (p->getCurrentValueAsText(), expected.defaultText);
        // Every parameter starts at normalised zero, the first choice for the choice parameters
        // and Off for the switches.
        EXPECT_FLOAT_EQ (p->getValue(), 0.0f);
        EXPECT_TRUE (p->isAutomatable());

        if (! expected.choices.empty())
        {
            // A choice parameter reports as many steps as it has choices.
            ASSERT_EQ (p->getNumSteps(), (int) expected.choices.size());
            for (size_t c = 0; c < expected.choices.size(); ++c)
                EXPECT_EQ (p->getText ((float) c / (float) (expected.choices.size() - 1), 64), expected.choices[c]);
        }
    }

    // The wrapper's own parameters stay: a bypass and the controllers hosts deliver as parameters, the
    // all-notes-off and all-sound-off controllers of the first and the last channel among them.
    EXPECT_NE (host->parameter ("Bypass"), nullptr);
    for (const char* controller : { "MIDI CC 0|123", "MIDI CC 15|123", "MIDI CC 0|120", "MIDI CC 15|120" })
        EXPECT_NE (host->parameter (controller), nullptr) << controller;
}

TEST_F (HostTest, StereoOutputAcceptedMonoRefused)
{
    auto& plugin = host->plugin();
    plugin.releaseResources(); // a running plug-in is not asked about layouts
    auto layout = plugin.getBusesLayout();
    // Exactly one output bus is expected, and it starts out stereo.
    ASSERT_EQ (layout.outputBuses.size(), 1);
    EXPECT_EQ (layout.outputBuses[0], juce::AudioChannelSet::stereo());

    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    // The same layout with its only bus set to mono must be refused; setting it back to stereo
    // must be accepted.
    EXPECT_FALSE (plugin.checkBusesLayoutSupported (layout));
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    EXPECT_TRUE (plugin.checkBusesLayoutSupported (layout));
}

TEST_F (HostTest, OneNamedProgram)
{
    // JUCE's host reads program names only through a program-change parameter, which a single
    // program does not get; conformance checkers read the unit's program list, so ask it directly.
    using namespace Steinberg;
    // The platform data is used as the VST3 component, from which the unit interface is queried.
    auto* component = static_cast<Vst::IComponent*> (host->plugin().getPlatformSpecificData());
    ASSERT_NE (component, nullptr);
    Vst::IUnitInfo* units = nullptr;
    // The interface obtained here holds a reference, given back by the release call below.
    ASSERT_EQ (component->queryInterface (Vst::IUnitInfo::iid, (void**) &units), kResultOk);

    ASSERT_EQ (units->getProgramListCount(), 1);
    Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultOk);
    EXPECT_EQ (list.programCount, 1);
    Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), kResultOk);
    // The VST3 name comes back as UTF-16 in a fixed buffer, read up to its terminating zero.
    EXPECT_EQ (juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) name)), "Default");
    units->release();

    auto& plugin = host->plugin();
    plugin.setCurrentProgram (3);
    // Asking for a program that does not exist leaves the current program at 0.
    EXPECT_EQ (plugin.getCurrentProgram(), 0);
}

TEST_F (HostTest, AnyRateAndBlockSizeGivesFiniteOutput)
{
    // Notes are only sent once the first sound is there; before that the code in the saved state
    // is empty.
    ASSERT_TRUE (waitFor (*host, [this] { return patchCode (*host).isNotEmpty(); })) << "no first sound";
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int blockSize : { 1, 17, 64, 512, 4096 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (blockSize));
            // Each combination prepares the instance again, so rate and block size change together
            // before the note.
            host->prepare (rate, blockSize);
            host->sendMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
            juce::AudioBuffer<float> out;
            // The length is the larger of a quarter second and four blocks: at 44100 Hz with block
            // 4096 that is max (11025, 16384) = 16384.
            host->process (std::max ((int) (rate / 4), blockSize * 4), &out);
            const float peak = peakOrInfinity (out);
            // The note must be heard above 1e-3 and stay at or below full scale.
            EXPECT_LE (peak, 1.0f);
            EXPECT_GT (peak, 1e-3f) << "the note sounds";
            // Notes are released after each combination, so the next one starts from silence
            // rather than a held note.
            host->sendMidi (juce::MidiMessage::allNotesOff (1));
        }
}
