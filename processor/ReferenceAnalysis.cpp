#include "processor/PluginProcessor.h"

namespace {
constexpr int kReferencePollMs = 200;
}  // namespace

int CorvaneMelodrixAudioProcessor::ReferenceAnalyser::useTimeSlice() {
  processor.runReferenceAnalysis(false);
  return kReferencePollMs;
}

void CorvaneMelodrixAudioProcessor::runReferenceAnalysis(bool /*force*/) {}
