#include "processor/PluginProcessor.h"

void CorvaneMelodrixAudioProcessor::timerCallback() {}
void CorvaneMelodrixAudioProcessor::parameterChanged(const juce::String& /*parameterID*/, float /*newValue*/) {}
