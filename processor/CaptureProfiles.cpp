#include "processor/PluginProcessor.h"

void CorvaneMelodrixAudioProcessor::beginPerformanceCapture() {}
void CorvaneMelodrixAudioProcessor::finishPerformanceCapture() {}
void CorvaneMelodrixAudioProcessor::appendVocalTake(std::span<const float> /*left*/,
                                                    std::span<const float> /*right*/) noexcept {}
void CorvaneMelodrixAudioProcessor::applyCapturedSourceProfileForMode(
    const corvane::analysis::SourceProfileResult& /*result*/, CaptureProfileMode /*mode*/) {}
void CorvaneMelodrixAudioProcessor::applyCapturedMasteringProfile(const corvane::analysis::MasteringPlan& /*plan*/,
                                                                  bool /*fromCapture*/) {}
void CorvaneMelodrixAudioProcessor::refreshAudioSuiteCaptureLockout() {}
