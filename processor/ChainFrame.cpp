#include "processor/PluginProcessor.h"

void CorvaneMelodrixAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
  processAudioBlock(buffer, midi, false);
}

void CorvaneMelodrixAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
  processAudioBlock(buffer, midi, true);
}

void CorvaneMelodrixAudioProcessor::processAudioBlock(juce::AudioBuffer<float>& /*buffer*/, juce::MidiBuffer& /*midi*/,
                                                      bool /*bypassed*/) noexcept {
  // The watchdog compares this count between ticks, so every block counts, an empty one included.
  processedBlockCount.fetch_add(1);
}

CorvaneMelodrixAudioProcessor::RoutingSnapshot CorvaneMelodrixAudioProcessor::readRoutingSnapshot() const noexcept {
  return {};
}
