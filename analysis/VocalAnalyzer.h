#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/CorrectionPlanner.h"
#include "analysis/KeyEstimator.h"
#include "analysis/PitchEstimate.h"
#include "analysis/Scale.h"
#include "analysis/TempoEstimator.h"
#include "analysis/YinPitchDetector.h"

namespace corvane::analysis {

/** Live readouts of a mono vocal stream: a pitch estimate per hop (the YIN analysis of each frame
    is sliced over the samples that follow its start, so no sample pays for a whole analysis), a
    running key, a tempo, a correction plan per frame and a few expressive measures (voicing,
    pitch velocity, vibrato depth). Nothing allocates, locks or blocks after `prepare`.

    The detector holds a view into this object's own frame copy, so an analyser is neither copied
    nor moved. */
class VocalAnalyzer {
 public:
  VocalAnalyzer() = default;
  VocalAnalyzer(const VocalAnalyzer&) = delete;
  VocalAnalyzer& operator=(const VocalAnalyzer&) = delete;
  VocalAnalyzer(VocalAnalyzer&&) = delete;
  VocalAnalyzer& operator=(VocalAnalyzer&&) = delete;

  /** Sizes the ring for frames of `frameLength` samples (at least 128) started every `hopLength`
      samples (1 to the frame length), sets the slice and sweep budgets, then resets. */
  void prepare(double sampleRate, std::uint64_t frameLength, std::uint64_t hopLength);

  /** Clears every readout and history; the auto-key choice stays. */
  void reset() noexcept;

  void setCorrectionSettings(const dsp::CorrectionSettings& settings) noexcept { planner_.setSettings(settings); }

  /** Fixes the planner's scale and turns the auto key off. */
  void setScale(const dsp::Scale& scale) noexcept;

  /** Lets the planner's scale follow the detected key (from the next finished frame). `Major` or
      `NaturalMinor` follow the detected mode; other kinds are kept as given. */
  void setAutoKey(bool enabled, dsp::ScaleKind kind) noexcept {
    autoKey_ = enabled;
    autoKind_ = kind;
  }

  /** Feeds samples; non-finite samples count as 0. Does nothing before `prepare`. Every readout is
      the one feeding the same samples one at a time would leave, whatever the block size. */
  void process(std::span<const float> samples) noexcept;

  /** Feeds samples up to and including the first at which a frame is published, or all of them;
      returns how many were taken (all of them before `prepare`). */
  [[nodiscard]] std::size_t processUntilFrame(std::span<const float> samples) noexcept;

  /** Feeds samples to the tempo estimate alone, for a caller that reads nothing but `tempo()`: the
      tempo comes out exactly as `process` would give it, while the pitch, key, correction and
      voicing readouts and the frame ring stand still. Switching back to `process` needs a `reset`
      first, or the first frames are analysed from a stale ring. */
  void followTempo(std::span<const float> samples) noexcept;

  [[nodiscard]] const PitchEstimate& pitch() const noexcept { return pitch_; }
  [[nodiscard]] const KeyEstimate& key() const noexcept { return key_; }
  [[nodiscard]] const TempoEstimate& tempo() const noexcept { return tempo_; }
  [[nodiscard]] std::uint64_t analysedFrames() const noexcept { return analysedFrames_; }
  /** 0 unvoiced, 1 voiced, 2 voiced during a fast pitch transition. */
  [[nodiscard]] std::int32_t voicingState() const noexcept { return voicingState_; }
  /** Pitch change since the previous voiced frame, in cents per second. */
  [[nodiscard]] double velocity() const noexcept { return velocity_; }
  /** RMS deviation of the pitch from its slow average, in cents. */
  [[nodiscard]] double vibratoDepth() const noexcept { return vibratoDepth_; }
  [[nodiscard]] double lastConfidence() const noexcept { return lastConfidence_; }
  [[nodiscard]] const dsp::CorrectionFrame& correction() const noexcept { return correction_; }

  [[nodiscard]] double sampleRate() const noexcept { return sampleRate_; }
  [[nodiscard]] std::uint64_t frameLength() const noexcept { return frameLength_; }
  [[nodiscard]] std::uint64_t hopLength() const noexcept { return hopLength_; }
  [[nodiscard]] std::uint64_t sliceBudget() const noexcept { return sliceBudget_; }
  [[nodiscard]] std::uint64_t sweepBudget() const noexcept { return sweepBudget_; }
  [[nodiscard]] std::uint64_t sweepInterval() const noexcept { return sweepInterval_; }
  [[nodiscard]] const TempoEstimator& tempoEstimator() const noexcept { return tempoEstimator_; }
  [[nodiscard]] const dsp::CorrectionPlanner& planner() const noexcept { return planner_; }
  [[nodiscard]] bool autoKey() const noexcept { return autoKey_; }

 private:
  std::size_t feed(std::span<const float> samples, bool untilFrame) noexcept;
  std::size_t feedFrames(std::span<const float> samples, bool untilFrame) noexcept;
  void writeRing(std::span<const float> samples) noexcept;
  void feedTempo(std::span<const float> samples) noexcept;
  void startFrame() noexcept;
  void publishFrame() noexcept;

  double sampleRate_ = 48000.0;
  std::uint64_t frameLength_ = 2048;
  std::uint64_t hopLength_ = 256;
  std::uint64_t writePosition_ = 0;
  std::uint64_t samplesWritten_ = 0;  // since the reset: where each frame starts in the stream
  std::uint64_t filled_ = 0;
  std::uint64_t hopCounter_ = 0;
  std::vector<float> ring_;
  std::vector<float> frameCopy_;
  YinPitchDetector detector_;
  std::uint64_t sliceBudget_ = 1;
  bool busy_ = false;
  KeyEstimator keyEstimator_;
  TempoEstimator tempoEstimator_;
  dsp::CorrectionPlanner planner_;
  PitchEstimate pitch_{};
  KeyEstimate key_{};
  TempoEstimate tempo_{};
  std::int32_t voicingState_ = 0;
  double velocity_ = 0.0;
  double vibratoDepth_ = 0.0;
  double lastConfidence_ = 0.0;
  dsp::CorrectionFrame correction_{};
  std::uint64_t analysedFrames_ = 0;
  bool autoKey_ = true;
  dsp::ScaleKind autoKind_ = dsp::ScaleKind::Major;
  std::int32_t plannerRoot_ = -1;
  std::int32_t plannerKind_ = 7;
  double previousPitch_ = 0.0;
  double slowPitch_ = 0.0;
  double vibratoMeanSquare_ = 0.0;
  double unvoicedTime_ = 0.0;
  std::uint64_t sweepBudget_ = 1;
  std::uint64_t samplesSinceSweep_ = 0;
  std::uint64_t sweepInterval_ = 1;
  bool hasPreviousPitch_ = false;
};

}  // namespace corvane::analysis
