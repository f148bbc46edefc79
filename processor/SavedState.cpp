#include "processor/PluginProcessor.h"

void CorvaneMelodrixAudioProcessor::getStateInformation(juce::MemoryBlock& /*destination*/) {}
void CorvaneMelodrixAudioProcessor::setStateInformation(const void* /*data*/, int /*sizeInBytes*/) {}
void CorvaneMelodrixAudioProcessor::revertAutoSettings() {}
juce::ValueTree CorvaneMelodrixAudioProcessor::findParameterChild(const juce::ValueTree& /*tree*/,
                                                                  const juce::String& /*id*/) {
  return {};
}
