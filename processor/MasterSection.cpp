#include "processor/PluginProcessor.h"

void CorvaneMelodrixAudioProcessor::applyMasterSettings(BlockContext& /*context*/) noexcept {}
void CorvaneMelodrixAudioProcessor::runMasterBass(BlockContext& /*context*/) noexcept {}
void CorvaneMelodrixAudioProcessor::runWidthAndGlue(BlockContext& /*context*/) noexcept {}
void CorvaneMelodrixAudioProcessor::runStereoStages(BlockContext& /*context*/) noexcept {}
void CorvaneMelodrixAudioProcessor::runPremixEnergyAndMatch(BlockContext& /*context*/) noexcept {}
void CorvaneMelodrixAudioProcessor::runReferenceAndSpectralMatch(BlockContext& /*context*/) noexcept {}
void CorvaneMelodrixAudioProcessor::runOutputStages(BlockContext& /*context*/) noexcept {}
