/*
 * Lets tests drive the processor by hand where a host or a timer would normally do it. One struct
 * calls the timer callback and the publishing step directly; the free functions prepare a stereo
 * instance, set parameters by id and plain value, and turn on a broad set of processing switches.
 * Everything acts on the processor passed in, and the header keeps no state of its own.
 */
#pragma once

// The test programs' way to the processor's timer, and the set-ups they share.

#include "processor/PluginProcessor.h"

// Static functions only; there is no reason to create an object of it.
struct ProcessorInternals {
  using Processor = CorvaneMelodrixAudioProcessor;

  // Runs one timer round at once on the calling thread, so a test need not run a message loop or
  // wait for the timer.
  static void tick(Processor& p) { p.timerCallback(); }
  /** The block's readouts and display feeds, with the live analyser's present estimates. */
  static void publishBlock(Processor& p, juce::AudioBuffer<float>& block) {
    // Only the fields set below are filled; the others keep the context's initial values. The
    // context borrows the block, which has to live until the call returns.
    Processor::BlockContext c;
    c.block = &block;
    c.numSamples = block.getNumSamples();
    c.numChannels = block.getNumChannels();
    // The block is not fed to the analyser here. The estimates are those left by audio processed
    // earlier.
    c.pitch = p.vocalAnalyzer.pitch();
    c.tempo = p.vocalAnalyzer.tempo();
    c.key = p.vocalAnalyzer.key();
    p.publishBlock(c);
  }
};

namespace corvane::test {

/** A processor with a stereo-in, stereo-out layout, prepared at the rate and block size. */
inline void prepareStereo(CorvaneMelodrixAudioProcessor& p, double rate, int block) {
  // Comes first because prepareToPlay is told only the rate and block size; the channel counts
  // have to be in place by then.
  p.setPlayConfigDetails(2, 2, rate, block);
  p.prepareToPlay(rate, block);
}

/** Sets a parameter to a plain value through the host's path. */
inline void setParameter(CorvaneMelodrixAudioProcessor& p, const char* id, float plainValue) {
  // The id has to exist, since the pointer is used directly. The plain value is normalised first:
  // oversample choice 1 on the range 0 to 2 is sent as 0.5.
  auto* parameter = p.parameterState.getParameter(id);
  parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

/** Every switch of the chain on, every amount well inside its range. */
inline void switchEverythingOn(CorvaneMelodrixAudioProcessor& processor) {
  // Choices are given by index: key 3 is D, scale 1 is Major, classic 2 is "Circuit 2 Low".
  // Oversampling is not listed, so tests pick it themselves. The studio amounts are not listed
  // either, as their defaults are already above zero.
  const std::pair<const char*, float> settings[] = {{"key", 3.0f},
                                                    {"scale", 1.0f},
                                                    {"amount", 60.0f},
                                                    {"studio_chain", 1.0f},
                                                    {"spatial_enable", 1.0f},
                                                    {"spatial_depth", 50.0f},
                                                    {"spatial_auto", 50.0f},
                                                    {"detect", 1.0f},
                                                    {"spatial_detect", 1.0f},
                                                    {"deess_enable", 1.0f},
                                                    {"deess_amount", 60.0f},
                                                    {"premix_enable", 1.0f},
                                                    {"side_harmonics", 1.0f},
                                                    {"output_protect", 1.0f},
                                                    {"classic", 2.0f},
                                                    {"aurelle_enable", 1.0f},
                                                    {"aurelle_amount", 60.0f},
                                                    {"aurelle_mode", 1.0f},
                                                    {"harmony_enable", 1.0f},
                                                    {"harmony_amount", 60.0f},
                                                    {"smooth_enable", 1.0f},
                                                    {"smooth_depth", 60.0f},
                                                    {"glue_enable", 1.0f},
                                                    {"glue_amount", 60.0f},
                                                    {"master_mix", 80.0f},
                                                    {"air", 40.0f},
                                                    {"reference_enable", 1.0f},
                                                    {"reference_depth", 70.0f},
                                                    {"overdrive_mode", 1.0f},
                                                    {"loudness_target_enable", 1.0f},
                                                    {"spectral_match_enable", 1.0f},
                                                    {"width_enable", 1.0f},
                                                    {"width_amount", 60.0f},
                                                    {"humanize", 40.0f},
                                                    {"input_trim", 6.0f}};
  // Parameters outside the list keep their present values, so the result is only predictable on a
  // newly built processor.
  for (const auto& [id, value] : settings) setParameter(processor, id, value);
  // The settings panel's gain match: the level match's measurement runs too.
  processor.gainMatchEnabled.store(true);
}

}  // namespace corvane::test
