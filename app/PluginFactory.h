#pragma once
// The plug-in model's factory, which every format wrapper and the standalone holder call to create
// the processor. Declared here because the framework's standalone holder header calls it.
#include <juce_audio_processors/juce_audio_processors.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
