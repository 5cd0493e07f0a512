// kivo-host: loads a VST3 bundle without a display, prints what a host sees, plays until the instance
// has its first sound and renders a note in it.
#include "HeadlessHost.h"

#include <iostream>

namespace
{

/** How long the first sound may take: well under a second, minutes on a machine under a sanitizer. */
constexpr int soundPatienceMs = 120000;

/** The code of the sound the instance's state names, after playing silence until it names one; empty
    when none came in time. */
juce::String waitForSound (HeadlessHost& host)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) soundPatienceMs;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        host.process (512);
        HeadlessHost::pump (5);
        const auto state = host.getPluginChunk();
        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
            if (const auto patch = xml->getStringAttribute ("patch"); patch.isNotEmpty())
                return patch.upToFirstOccurrenceOf ("\n", false, false).fromFirstOccurrenceOf ("code=", false, false);
    }
    return {};
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: kivo-host BUNDLE.vst3\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::String error;
    auto host = HeadlessHost::load (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]), error);
    if (host == nullptr)
    {
        std::cerr << "kivo-host: " << error << "\n";
        return 1;
    }

    const auto& d = host->description();
    std::cout << "name: " << d.name << "\nvendor: " << d.manufacturerName << "\nversion: " << d.version
              << "\ncategory: " << d.category << "\n";
    for (auto* p : host->plugin().getParameters())
        if (! p->getName (64).startsWith ("MIDI CC"))
            std::cout << "parameter: " << p->getName (64) << " = " << p->getCurrentValueAsText() << "\n";

    // The instance makes its first sound once it plays: blocks of silence, as a started host gives
    // it, until its state names the sound.
    host->prepare (48000.0, 512);
    const auto sound = waitForSound (*host);
    if (sound.isEmpty())
    {
        std::cerr << "kivo-host: no sound within " << soundPatienceMs / 1000 << " s of playing\n";
        return 1;
    }
    std::cout << "sound: " << sound << "\n";
    host->sendMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    juce::AudioBuffer<float> out;
    host->process (48000, &out);
    std::cout << "peak of one second after a note: " << peakOrInfinity (out) << "\n";
    return 0;
}
