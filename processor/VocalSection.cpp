#include "processor/PluginProcessor.h"

void CorvaneMelodrixAudioProcessor::updateStudioChainTargets(const RoutingSnapshot& /*snapshot*/) {}
void CorvaneMelodrixAudioProcessor::applyVocalSettings(BlockContext& /*context*/) noexcept {}
void CorvaneMelodrixAudioProcessor::runPremix(BlockContext& /*context*/) noexcept {}
void CorvaneMelodrixAudioProcessor::runStudioChain(BlockContext& /*context*/) noexcept {}
void CorvaneMelodrixAudioProcessor::runVocalCharacter(BlockContext& /*context*/) noexcept {}
void CorvaneMelodrixAudioProcessor::runTimingHumaniser(BlockContext& /*context*/) noexcept {}
