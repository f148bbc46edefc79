#include "processor/PluginProcessor.h"

void CorvaneMelodrixAudioProcessor::clearVocalPlanGainState() noexcept {}
void CorvaneMelodrixAudioProcessor::runFeedsBeforeSettings(BlockContext& /*context*/) noexcept {}
void CorvaneMelodrixAudioProcessor::runFeedsAfterPremix(BlockContext& /*context*/) noexcept {}
void CorvaneMelodrixAudioProcessor::renderSegment(juce::AudioBuffer<float>& /*buffer*/, int /*startSample*/,
                                                  int /*numSamples*/, bool /*bypassed*/) noexcept {}
