// kivo-host: loads a VST3 bundle without a display, prints what a host sees and renders a note.
#include "HeadlessHost.h"

#include <iostream>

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

    host->prepare (48000.0, 512);
    host->sendMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    juce::AudioBuffer<float> out;
    host->process (48000, &out);
    std::cout << "peak of one second after a note: " << peakOrInfinity (out) << "\n";
    return 0;
}
