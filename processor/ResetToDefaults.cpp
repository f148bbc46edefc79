#include "processor/PluginProcessor.h"

void CorvaneMelodrixAudioProcessor::resetParametersToDefaults() {}
