#pragma once

// The gain plan of a recorded vocal take: the take's events become timed gain spans with short
// linear ramps (words levelled, sibilance and breaths reduced), and one loudness offset brings the
// take into a target window. Built off the audio thread; read once per sample on it.

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/PitchEstimate.h"
#include "analysis/VocalEvent.h"

namespace corvane::dsp {

struct VocalMixPlanSettings {
  bool enabled = true;
  bool eventsEnabled = true;
  double wordAmount = 1.0;
  double sibilanceAmount = 1.0;
  double breathAmount = 1.0;
  double tonalAmount = 0.0;         // tonal events never produce spans
  double wordGainReduction = 0.18;  // word gains x (1 - min(value, 1)); negative leaves them whole
  double maxGainDb = 9.0;           // its magnitude limits every span gain
  double rampSeconds = 0.008;
  double targetLowLufs = -14.0;
  double targetHighLufs = -12.0;
  double maxCorrectionDb = 12.0;  // its magnitude limits the loudness offset
};

struct VocalMixPlanSummary {
  std::int64_t wordCount = 0;
  std::int64_t sibilanceCount = 0;
  std::int64_t breathCount = 0;
  double loudnessOffsetDb = 0.0;
  double takeLoudnessLufs = -120.0;  // -120 when not measured
  bool normalised = false;
  bool built = false;
};

class VocalMixPlan {
 public:
  struct Span {
    std::int64_t startSample = 0;
    std::int64_t endSample = 0;  // exclusive
    std::int64_t rampSamples = 1;
    double gainDb = 0.0;
  };

  /** Clears the plan, then detects the take's events and builds the spans and the loudness offset.
      The pitch track holds one estimate per hopSeconds from sample 0. */
  VocalMixPlanSummary build(std::span<const float> take, double sampleRate,
                            std::span<const corvane::analysis::PitchEstimate> pitch, double hopSeconds,
                            VocalMixPlanSettings settings);

  /** The loudness offset plus the span gains at a sample; 0 when not built. Allocation-free. */
  [[nodiscard]] double gainDbAt(std::int64_t sample) const noexcept;

  /** The span gains alone at a sample; 0 when not built. Allocation-free. */
  [[nodiscard]] double eventGainDbAt(std::int64_t sample) const noexcept;

  [[nodiscard]] const std::vector<VocalEvent>& events() const noexcept { return events_; }
  [[nodiscard]] const std::vector<double>& eventGains() const noexcept { return eventGains_; }
  [[nodiscard]] const std::vector<Span>& spans() const noexcept { return spans_; }
  [[nodiscard]] double loudnessOffsetDb() const noexcept { return loudnessOffsetDb_; }
  [[nodiscard]] bool isBuilt() const noexcept { return built_; }

 private:
  void clear() noexcept;
  void buildIndex();
  [[nodiscard]] std::size_t segmentOf(std::int64_t sample) const noexcept;

  std::vector<VocalEvent> events_;
  std::vector<double> eventGains_;
  std::vector<Span> spans_;
  double loudnessOffsetDb_ = 0.0;
  bool built_ = false;

  // The lookup index: the time line cut at every span start and end into segments, each listing
  // the spans that cover it (in span order, so sums come out exactly as over all spans). A read
  // finds its segment from the previous one (sequential reads) or by binary search (jumps).
  std::vector<std::int64_t> cuts_;           // segment i is [cuts_[i], cuts_[i + 1])
  std::vector<std::uint32_t> coverOffsets_;  // spans of segment i: cover_[offsets[i] .. offsets[i + 1])
  std::vector<std::uint32_t> cover_;
  mutable std::size_t cursor_ = 0;  // the last segment read; touched only by the reading thread
};

}  // namespace corvane::dsp
