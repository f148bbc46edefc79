#pragma once

// The test programs' way to the processor's private steps and its timer.

#include "processor/PluginProcessor.h"

struct ProcessorInternals {
  using Processor = CorvaneMelodrixAudioProcessor;

  static void tick(Processor& p) { p.timerCallback(); }
  static void applyTone(Processor& p, juce::AudioBuffer<float>& buffer) { p.applyTone(buffer, buffer.getNumSamples()); }
  static void applyDryWet(Processor& p, juce::AudioBuffer<float>& buffer) {
    p.applyDryWet(buffer, buffer.getNumSamples());
  }
  static void alignDry(Processor& p, juce::AudioBuffer<float>& block, bool monitoring) {
    Processor::BlockContext context;
    context.block = &block;
    context.numSamples = block.getNumSamples();
    context.numChannels = block.getNumChannels();
    context.monitoring = monitoring;
    p.preConditioningCount = block.getNumSamples();
    p.alignDryWithOversampledPath(context);
  }
};

namespace corvane::test {

/** A processor with a stereo-in, stereo-out layout, prepared at the rate and block size. */
inline void prepareStereo(CorvaneMelodrixAudioProcessor& p, double rate, int block) {
  p.setPlayConfigDetails(2, 2, rate, block);
  p.prepareToPlay(rate, block);
}

/** Sets a parameter to a plain value through the host's path. */
inline void setParameter(CorvaneMelodrixAudioProcessor& p, const char* id, float plainValue) {
  auto* parameter = p.parameterState.getParameter(id);
  parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

}  // namespace corvane::test
