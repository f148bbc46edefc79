#include "processor/PluginProcessor.h"

void CorvaneMelodrixAudioProcessor::startSourceLearn(bool /*autoApply*/) {}
void CorvaneMelodrixAudioProcessor::cancelSourceLearn() {}
void CorvaneMelodrixAudioProcessor::startMusicLearn(bool /*applyResult*/) {}
void CorvaneMelodrixAudioProcessor::cancelMusicLearn() {}
juce::String CorvaneMelodrixAudioProcessor::musicKeyText() const { return juce::String::fromUTF8("\u2014"); }
