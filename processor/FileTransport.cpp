#include "processor/PluginProcessor.h"

bool CorvaneMelodrixAudioProcessor::loadPlaybackFile(const juce::File& /*file*/) { return false; }
void CorvaneMelodrixAudioProcessor::setFilePlaying(bool /*shouldPlay*/) {}
void CorvaneMelodrixAudioProcessor::clearPlaybackFile() {}
