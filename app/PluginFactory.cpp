#include "app/PluginFactory.h"

#include "processor/PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new CorvaneMelodrixAudioProcessor(); }
