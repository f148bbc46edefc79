#include "analysis/VocalAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::analysis {

namespace {

constexpr double kTempoHistorySeconds = 60.0;
constexpr double kVibratoGapSeconds = 0.12;

/** A non-negative count from a double, saturated so an absurd rate cannot overflow the conversion. */
std::uint64_t toCount(double value) noexcept {
  if (!(value > 0.0)) return 0;
  return static_cast<std::uint64_t>(std::min(value, 9.0e15));
}

std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b) noexcept {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

}  // namespace

void VocalAnalyzer::prepare(double sampleRate, std::uint64_t frameLength, std::uint64_t hopLength) {
  // A rate that is not a number is taken as 48 kHz, as everywhere else, before any count is derived.
  sampleRate_ = std::isfinite(sampleRate) ? std::max(sampleRate, 1.0) : 48000.0;
  frameLength_ = std::max<std::uint64_t>(frameLength, 128);
  hopLength_ = std::max<std::uint64_t>(std::min(hopLength, frameLength_), 1);
  ring_.assign(frameLength_, 0.0f);
  frameCopy_.assign(frameLength_, 0.0f);
  detector_.prepare(sampleRate_, frameLength_);
  // Enough detector steps per sample that a frame (at most about 3 x its length in steps) is done
  // before the next one falls due.
  sliceBudget_ = std::max<std::uint64_t>((3 * frameLength_ + hopLength_ - 1) / hopLength_, 1);

  const std::uint64_t tempoHop = std::max<std::uint64_t>(toCount(sampleRate_ / 200.0), 32);
  tempoEstimator_.prepare(sampleRate_, tempoHop, kTempoHistorySeconds);
  sweepInterval_ = std::max<std::uint64_t>(toCount(std::round(0.2 * sampleRate_)), 1);
  // A sweep costs about F x L products (F tempo frames per minute, L lags); spread it over about
  // two sweep intervals.
  const double framesPerMinute = sampleRate_ / static_cast<double>(tempoHop) * 60.0;
  const std::uint64_t f = toCount(framesPerMinute);
  const std::uint64_t lags =
      std::min(f == 0 ? 0 : f - 1, saturatingProduct(4, toCount(std::ceil(framesPerMinute / 55.0))) + 2);
  const double budget =
      std::ceil(static_cast<double>(f) * static_cast<double>(lags) / (2.0 * static_cast<double>(sweepInterval_)));
  sweepBudget_ = std::max<std::uint64_t>(toCount(budget), 1);
  reset();
}

void VocalAnalyzer::reset() noexcept {
  std::fill(ring_.begin(), ring_.end(), 0.0f);
  std::fill(frameCopy_.begin(), frameCopy_.end(), 0.0f);
  writePosition_ = samplesWritten_ = filled_ = hopCounter_ = 0;
  busy_ = false;
  keyEstimator_.reset();
  tempoEstimator_.reset();
  planner_.reset();
  detector_.reset();
  pitch_ = PitchEstimate{};
  key_ = KeyEstimate{};
  tempo_ = TempoEstimate{};
  voicingState_ = 0;
  velocity_ = vibratoDepth_ = lastConfidence_ = 0.0;
  correction_ = dsp::CorrectionFrame{};
  analysedFrames_ = 0;
  hasPreviousPitch_ = false;
  previousPitch_ = slowPitch_ = vibratoMeanSquare_ = unvoicedTime_ = 0.0;
  plannerRoot_ = -1;
  plannerKind_ = 7;
}

void VocalAnalyzer::setScale(const dsp::Scale& scale) noexcept {
  autoKey_ = false;
  planner_.setScale(scale);
  plannerRoot_ = scale.root();
  plannerKind_ = static_cast<std::int32_t>(scale.kind());
}

void VocalAnalyzer::process(std::span<const float> samples) noexcept { feed(samples, false); }

std::size_t VocalAnalyzer::processUntilFrame(std::span<const float> samples) noexcept { return feed(samples, true); }

std::size_t VocalAnalyzer::feed(std::span<const float> samples, bool untilFrame) noexcept {
  if (ring_.empty()) return samples.size();
  const std::size_t taken = feedFrames(samples, untilFrame);
  feedTempo(samples.first(taken));
  return taken;
}

std::size_t VocalAnalyzer::feedFrames(std::span<const float> samples, bool untilFrame) noexcept {
  const std::uint64_t framesBefore = analysedFrames_;
  std::size_t i = 0;
  while (i < samples.size()) {
    // Runs end where a frame falls due; inside one, a frame in progress gets a slice per sample.
    const std::uint64_t dueIn = filled_ < frameLength_ ? frameLength_ - filled_ : hopLength_ - hopCounter_;
    auto run = static_cast<std::size_t>(std::min<std::uint64_t>(samples.size() - i, dueIn));
    if (busy_) {
      const std::uint64_t call = detector_.processSlices(sliceBudget_, run);
      if (call != 0) {
        busy_ = false;
        publishFrame();
        if (untilFrame) run = static_cast<std::size_t>(call);
      }
    }
    writeRing(samples.subspan(i, run));
    i += run;

    bool due = false;
    if (filled_ < frameLength_) {
      filled_ += run;
      due = filled_ == frameLength_;
    } else {
      hopCounter_ += run;
      due = hopCounter_ >= hopLength_;
    }
    if (due) hopCounter_ = 0;
    // A frame that falls due while the previous one is still being analysed is dropped: no queue.
    if (due && !busy_) startFrame();
    if (untilFrame && analysedFrames_ != framesBefore) break;
  }
  return i;
}

void VocalAnalyzer::followTempo(std::span<const float> samples) noexcept {
  if (ring_.empty()) return;
  feedTempo(samples);
}

void VocalAnalyzer::writeRing(std::span<const float> samples) noexcept {
  std::size_t i = 0;
  while (i < samples.size()) {
    const auto run =
        static_cast<std::size_t>(std::min<std::uint64_t>(samples.size() - i, frameLength_ - writePosition_));
    float* out = ring_.data() + writePosition_;
    for (std::size_t k = 0; k < run; ++k) {
      const float x = samples[i + k];
      out[k] = std::isfinite(x) ? x : 0.0f;
    }
    i += run;
    writePosition_ = (writePosition_ + run) % frameLength_;
  }
  samplesWritten_ += samples.size();
}

void VocalAnalyzer::feedTempo(std::span<const float> samples) noexcept {
  std::size_t i = 0;
  while (i < samples.size()) {
    // The sweep is called once per sample while it runs, or once the interval has passed; between
    // the calls that change anything the samples only feed the onsets.
    const bool active = tempoEstimator_.sweepActive();
    std::uint64_t wait = 1;
    if (active) {
      wait = tempoEstimator_.remainingProducts() / sweepBudget_ + 1;
    } else {
      if (samplesSinceSweep_ < sweepInterval_) wait = sweepInterval_ - samplesSinceSweep_;
      wait = std::max(wait, tempoEstimator_.samplesUntilSweepPossible());
    }
    const auto run = static_cast<std::size_t>(std::min<std::uint64_t>(samples.size() - i, wait));
    tempoEstimator_.process(samples.subspan(i, run));
    samplesSinceSweep_ += run;
    i += run;
    if (run < wait) {
      // Calls that each count a whole budget without reaching the end of the sweep.
      if (active) tempoEstimator_.advanceSweep(saturatingProduct(run, sweepBudget_));
      continue;
    }
    if (active && wait > 1) tempoEstimator_.advanceSweep(saturatingProduct(wait - 1, sweepBudget_));
    if (tempoEstimator_.advanceSweep(sweepBudget_)) {
      tempo_ = tempoEstimator_.result();
      samplesSinceSweep_ = 0;
    }
  }
}

void VocalAnalyzer::startFrame() noexcept {
  // Oldest sample first: the ring is full, so the oldest sits at the write position.
  const auto split = static_cast<std::ptrdiff_t>(writePosition_);
  std::copy(ring_.begin() + split, ring_.end(), frameCopy_.begin());
  std::copy(ring_.begin(), ring_.begin() + split, frameCopy_.end() - split);
  // Successive frames overlap: the detector takes over the block sums they share.
  detector_.beginProcess(frameCopy_, samplesWritten_ - frameLength_);
  busy_ = true;
  if (detector_.processSlice(sliceBudget_)) {
    busy_ = false;
    publishFrame();
  }
}

void VocalAnalyzer::publishFrame() noexcept {
  const double dt = static_cast<double>(hopLength_) / sampleRate_;
  pitch_ = detector_.processResult();

  if (pitch_.voiced)
    keyEstimator_.update(pitch_.midiNote, pitch_.confidence, dt);
  else
    keyEstimator_.update(0.0, 0.0, dt);
  key_ = keyEstimator_.estimate();

  if (autoKey_ && key_.valid) {
    dsp::ScaleKind kind = autoKind_;
    if (kind == dsp::ScaleKind::Major || kind == dsp::ScaleKind::NaturalMinor)
      kind = key_.minor ? dsp::ScaleKind::NaturalMinor : dsp::ScaleKind::Major;
    if (key_.tonic != plannerRoot_ || static_cast<std::int32_t>(kind) != plannerKind_) {
      planner_.setScale(dsp::Scale(key_.tonic, kind));
      plannerRoot_ = key_.tonic;
      plannerKind_ = static_cast<std::int32_t>(kind);
    }
  }

  correction_ = planner_.update(pitch_, dt);
  lastConfidence_ = pitch_.confidence;

  if (pitch_.voiced) {
    unvoicedTime_ = 0.0;
    const double m = pitch_.midiNote;
    if (!hasPreviousPitch_) {
      slowPitch_ = previousPitch_ = m;
      hasPreviousPitch_ = true;
    }
    velocity_ = (m - previousPitch_) * 100.0 / dt;
    previousPitch_ = m;
    const bool stepUsable = std::isfinite(dt) && dt > 0.0;
    const double a = stepUsable ? std::exp(-dt / 0.11) : 0.0;
    const double b = stepUsable ? std::exp(-dt / 0.18) : 0.0;
    slowPitch_ = a * slowPitch_ + (1.0 - a) * m;
    const double deviation = (m - slowPitch_) * 100.0;
    vibratoMeanSquare_ = b * vibratoMeanSquare_ + (1.0 - b) * deviation * deviation;
    vibratoDepth_ = std::sqrt(std::max(vibratoMeanSquare_, 0.0));
    voicingState_ = correction_.transition ? 2 : 1;
  } else {
    unvoicedTime_ += dt;
    voicingState_ = 0;
    velocity_ = 0.0;
    vibratoDepth_ *= 0.95;
    if (unvoicedTime_ >= kVibratoGapSeconds) {
      hasPreviousPitch_ = false;
      vibratoMeanSquare_ = 0.0;
      vibratoDepth_ = 0.0;
    }
  }
  ++analysedFrames_;
}

}  // namespace corvane::analysis
