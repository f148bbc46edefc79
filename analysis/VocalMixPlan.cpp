/*
 * Turns the events of a take into gain spans and answers how much gain applies at a given sample.
 * Building scales each suggested gain by the setting for its kind, measures the loudness of the
 * take with those gains applied, and then indexes the spans by cutting the timeline at their
 * edges. A lookup visits only the spans that cover its segment and adds the loudness offset.
 * Lookups give 0 dB until a build has finished, and although const they move a shared cursor.
 */
#include "analysis/VocalMixPlan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/PerformanceLoudness.h"
#include "analysis/VocalEventDetector.h"

namespace corvane::dsp {

// A build has to start with this, because the spans and the index vectors are appended to, not
// replaced.
void VocalMixPlan::clear() noexcept {
  events_.clear();
  eventGains_.clear();
  spans_.clear();
  loudnessOffsetDb_ = 0.0;
  built_ = false;
  cuts_.clear();
  coverOffsets_.clear();
  cover_.clear();
  cursor_ = 0;
}

VocalMixPlanSummary VocalMixPlan::build(std::span<const float> take, double sampleRate,
                                        std::span<const corvane::analysis::PitchEstimate> pitch, double hopSeconds,
                                        VocalMixPlanSettings settings) {
  clear();
  VocalMixPlanSummary summary;
  // A non-finite rate or hop is as unusable as a non-positive one.
  if (!settings.enabled || take.empty() || !std::isfinite(sampleRate) || !(sampleRate > 0.0) ||
      !std::isfinite(hopSeconds) || !(hopSeconds > 0.0))
    return summary;

  events_ = VocalEventDetector{}.detect(take, sampleRate, pitch, hopSeconds, 0.0);
  // One entry per event at the same index; it stays 0 for events that get no gain.
  eventGains_.assign(events_.size(), 0.0);
  const double ramp = settings.rampSeconds * sampleRate;
  // At least one sample, since the lookup divides by this length. 0.01 s at 48 kHz gives 480.
  const auto rampSamples =
      static_cast<std::int64_t>(std::isfinite(ramp) ? std::clamp(ramp, 1.0, 9007199254740992.0) : 1.0);
  // The reduction takes away a share of the word amount: 0.8 with a reduction of 0.25 gives 0.6.
  // Negative reductions count as 0 and those above 1 as 1.
  const double wordFactor =
      settings.wordAmount * (settings.wordGainReduction < 0.0 ? 1.0 : 1.0 - std::min(settings.wordGainReduction, 1.0));
  // The absolute value keeps the clamp bounds in order when the setting is negative.
  const double limit = std::abs(settings.maxGainDb);

  for (std::size_t i = 0; i < events_.size(); ++i) {
    const VocalEvent& e = events_[i];
    double g = e.gainDb;
    switch (e.kind) {
      case VocalEventKind::Word:
        g *= wordFactor;
        break;
      case VocalEventKind::Sibilance:
        g *= settings.sibilanceAmount;
        break;
      case VocalEventKind::Breath:
        g *= settings.breathAmount;
        break;
      case VocalEventKind::Tonal:
        // Continues the event loop, so tonal events stay in events_ but get neither a gain nor a
        // span.
        continue;
    }
    g = std::clamp(g, -limit, limit);
    if (!std::isfinite(g) || std::abs(g) < 1e-6) continue;
    eventGains_[i] = g;
    const auto start = static_cast<std::int64_t>(e.startSeconds * sampleRate);
    const auto end = static_cast<std::int64_t>(e.endSeconds * sampleRate);
    if (start < end) spans_.push_back({start, end, rampSamples, g});
    // Events with a negligible gain were skipped above, so the counts can be lower than the number
    // of detected events.
    if (e.kind == VocalEventKind::Word) ++summary.wordCount;
    if (e.kind == VocalEventKind::Sibilance) ++summary.sibilanceCount;
    if (e.kind == VocalEventKind::Breath) ++summary.breathCount;
  }

  // The loudness is measured with the span gains applied flat (no ramps).
  std::vector<float> shaped(take.begin(), take.end());
  const auto length = static_cast<std::int64_t>(shaped.size());
  for (const Span& s : spans_) {
    // Overlapping spans multiply here, which matches the lookup's sum in dB; -6 dB is a factor of
    // about 0.5.
    const auto gain = static_cast<float>(std::pow(10.0, s.gainDb / 20.0));
    for (std::int64_t n = std::max<std::int64_t>(s.startSample, 0); n < std::min(s.endSample, length); ++n)
      shaped[static_cast<std::size_t>(n)] *= gain;
  }
  const PerformanceLoudnessResult loudness = PerformanceLoudness::normalise(
      shaped, sampleRate, settings.targetLowLufs, settings.targetHighLufs, settings.maxCorrectionDb);
  loudnessOffsetDb_ = loudness.offsetDb;

  // Needs the finished span list, and must run before built_ lets lookups read the index.
  buildIndex();
  built_ = true;
  summary.loudnessOffsetDb = loudnessOffsetDb_;
  summary.takeLoudnessLufs = loudness.loudnessLufs;
  summary.normalised = loudness.inWindow;
  summary.built = true;
  return summary;
}

// Spans 0..100 and 50..150 give the cuts 0, 50, 100 and 150. The three segments are covered by
// spans {0}, {0, 1} and {1}, stored flat as cover_ 0, 0, 1, 1 with coverOffsets_ 0, 1, 3, 4.
void VocalMixPlan::buildIndex() {
  for (const Span& s : spans_) {
    cuts_.push_back(s.startSample);
    cuts_.push_back(s.endSample);
  }
  std::sort(cuts_.begin(), cuts_.end());
  cuts_.erase(std::unique(cuts_.begin(), cuts_.end()), cuts_.end());
  const std::size_t segments = cuts_.empty() ? 0 : cuts_.size() - 1;
  std::vector<std::vector<std::uint32_t>> covering(segments);
  for (std::size_t i = 0; i < spans_.size(); ++i) {
    // Every span edge is itself a cut, so both searches find an exact match.
    const auto first =
        static_cast<std::size_t>(std::lower_bound(cuts_.begin(), cuts_.end(), spans_[i].startSample) - cuts_.begin());
    const auto end =
        static_cast<std::size_t>(std::lower_bound(cuts_.begin(), cuts_.end(), spans_[i].endSample) - cuts_.begin());
    for (std::size_t seg = first; seg < end; ++seg) covering[seg].push_back(static_cast<std::uint32_t>(i));
  }
  coverOffsets_.reserve(segments + 1);
  coverOffsets_.push_back(0);
  for (const auto& list : covering) {
    cover_.insert(cover_.end(), list.begin(), list.end());
    coverOffsets_.push_back(static_cast<std::uint32_t>(cover_.size()));
  }
}

// The sample must lie from the first cut up to, but not including, the last. Trying the previous
// segment and the one after it spares the binary search when samples are read in order.
std::size_t VocalMixPlan::segmentOf(std::int64_t sample) const noexcept {
  std::size_t c = cursor_;
  if (c + 1 < cuts_.size() && cuts_[c] <= sample) {
    if (sample < cuts_[c + 1]) return c;
    if (c + 2 < cuts_.size() && sample < cuts_[c + 2]) return cursor_ = c + 1;
  }
  c = static_cast<std::size_t>(std::upper_bound(cuts_.begin(), cuts_.end(), sample) - cuts_.begin()) - 1;
  return cursor_ = c;
}

double VocalMixPlan::eventGainDbAt(std::int64_t sample) const noexcept {
  if (!built_ || cuts_.empty() || sample < cuts_.front() || sample >= cuts_.back()) return 0.0;
  const std::size_t segment = segmentOf(sample);
  double sum = 0.0;
  for (std::uint32_t k = coverOffsets_[segment]; k < coverOffsets_[segment + 1]; ++k) {
    const Span& s = spans_[cover_[k]];
    const std::int64_t a = sample - s.startSample, b = s.endSample - sample;
    // Fades linearly from 0 at the span's start: with a ramp of 480, 120 samples in gives 0.25.
    // The fade-in is tested first, so it wins where both ramps overlap in a short span.
    double weight = 1.0;
    if (a < s.rampSamples)
      weight = static_cast<double>(a) / static_cast<double>(s.rampSamples);
    else if (b < s.rampSamples)
      weight = static_cast<double>(b) / static_cast<double>(s.rampSamples);
    sum += weight * s.gainDb;
  }
  return sum;
}

// The loudness offset applies to every sample of a built plan, including those outside all spans.
double VocalMixPlan::gainDbAt(std::int64_t sample) const noexcept {
  if (!built_) return 0.0;
  return loudnessOffsetDb_ + eventGainDbAt(sample);
}

}  // namespace corvane::dsp
