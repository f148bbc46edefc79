#pragma once
// The spectrum view's feed over the processor's analysis ring, the processed output as mono.
#include "processor/PluginProcessor.h"
#include "ui/SpectrumSource.h"

namespace corvane::ui {

class AnalysisFeedSource final : public SpectrumSource {
 public:
  /** The processor must outlive the feed. */
  explicit AnalysisFeedSource(CorvaneMelodrixAudioProcessor& owner) noexcept : processor(owner) {}

  bool copySamples(std::uint64_t firstPosition, int count, float* destination) const override;
  [[nodiscard]] int sampleCapacity() const override { return CorvaneMelodrixAudioProcessor::kAnalysisRingSize; }
  [[nodiscard]] std::uint64_t writePosition() const override;
  [[nodiscard]] double sampleRate() const override;
  [[nodiscard]] int maxUnpublishedSamples() const override {
    return CorvaneMelodrixAudioProcessor::kAnalysisRingPublishInterval;
  }

 private:
  CorvaneMelodrixAudioProcessor& processor;
};

}  // namespace corvane::ui
