#include "ui/AnalysisFeedSource.h"

namespace corvane::ui {

// Acquire on every cell: a cell the chain wrote after publishing a position brings that position
// with it, so the reader's next look at the position cannot miss the overwrite.
bool AnalysisFeedSource::copySamples(std::uint64_t firstPosition, int count, float* destination) const {
  constexpr auto capacity = static_cast<std::uint64_t>(CorvaneMelodrixAudioProcessor::kAnalysisRingSize);
  if (count < 0 || static_cast<std::uint64_t>(count) > capacity) return false;
  for (int i = 0; i < count; ++i)
    destination[i] =
        processor.analysisRing[static_cast<std::size_t>((firstPosition + static_cast<std::uint64_t>(i)) % capacity)]
            .load(std::memory_order_acquire);
  return true;
}

std::uint64_t AnalysisFeedSource::writePosition() const {
  // Acquire: every cell behind the position was written before it was published.
  return processor.analysisRingWritePosition.load(std::memory_order_acquire);
}

double AnalysisFeedSource::sampleRate() const { return processor.analysisRingSampleRate.load(); }

}  // namespace corvane::ui
