#include "PluginProcessor.h"

KivoSynthProcessor::KivoSynthProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, parameterTreeType, createParameterLayout())
{
    modeValue = parameters.getRawParameterValue (parameterIds::mode);
    categoryValue = parameters.getRawParameterValue (parameterIds::category);
    styleValue = parameters.getRawParameterValue (parameterIds::style);

    for (const auto* id : { parameterIds::newSound, parameterIds::moreLike, parameterIds::mode })
        parameters.addParameterListener (id, this);

    sendChangeMessage();
}

KivoSynthProcessor::~KivoSynthProcessor()
{
    for (const auto* id : { parameterIds::newSound, parameterIds::moreLike, parameterIds::mode })
        parameters.removeParameterListener (id, this);
}

bool KivoSynthProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    return layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void KivoSynthProcessor::prepareToPlay (double, int) {}

void KivoSynthProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
}

void KivoSynthProcessor::getStateInformation (juce::MemoryBlock&) {}

void KivoSynthProcessor::setStateInformation (const void*, int) {}

void KivoSynthProcessor::parameterChanged (const juce::String&, float) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KivoSynthProcessor();
}
