/*
 * Splits a mono signal into overlapping high bands, follows each band's magnitude and relates it
 * to the full band's. Prepare designs the sections and follower coefficients and must precede
 * processing. Each chunk first runs the recursive filters and followers into scratch arrays, then
 * turns those into per-sample shares if requested. Filter and envelope state carries over between
 * chunks and calls, so the split does not alter the results. The frame is computed once at the end
 * from the final envelopes.
 */
#include "dsp/vocal/AurelleAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace aurelle {

namespace {

namespace dsp = corvane::dsp;
namespace lanes = corvane::dsp::lanes;

constexpr double kSectionQ = 0.707;
constexpr double kFloor = 1e-20;

struct BandEdges {
  double highPassHz;
  double lowPassHz;  // 0: none
};

constexpr std::array<BandEdges, AurelleAnalyzer::kBandCount> kBandEdges{{
    {2000.0, 4500.0},
    {4000.0, 7000.0},
    {5500.0, 10000.0},
    {7000.0, 12000.0},
    {10000.0, 0.0},
}};
constexpr double kTransientHighPassHz = 5000.0;

// Envelope followers, two lanes at a time: y = c·y + (1 - c)·v, flushed to 0 once too small to matter.
inline void follow(lanes::Lanes2& y, lanes::Lanes2 v, lanes::Lanes2 c) noexcept {
  y = c * y + (1.0 - c) * v;
  // The comparison selects per lane, so one lane can be flushed while the other keeps its value.
  y = y < kFloor ? lanes::Lanes2{} : y;
}

// s/(c + s), capped at 1, and 0 for anything that is not a positive finite share.
inline float share(double s, double c) noexcept {
  // Written as a negated condition so that NaN also ends up here.
  if (!(std::isfinite(s) && s > 0.0)) return 0.0f;
  // c is the ratio that reads as one half: with c = 0.35, s = 0.35 gives 0.5 and s = 1 gives about
  // 0.74.
  return static_cast<float>(std::min(s / (c + s), 1.0));
}

// The fast transient envelope's rise over the slow one, as a share.
inline float transientShare(double fast, double slow) noexcept {
  // The small constant avoids dividing by zero in silence. A fast envelope at twice the slow one
  // gives t = 1 and a result of 0.625; a falling one gives 0.
  const double t = std::max((fast - slow) / (1e-9 + slow), 0.0);
  return (std::isfinite(t) && t > 0.0) ? static_cast<float>(t / (0.6 + t)) : 0.0f;
}

// Brilliance, transients and the upper bands' share of the full band `e` in one reading.
inline float harshnessOf(float brilliance, float transient, double upperPresence, double sizzle, double e) noexcept {
  const double q = share((upperPresence + sizzle) * 0.5 / e, 0.45);
  // The weights add up to 1, so inputs from 0 to 1 keep the sum in that range.
  return static_cast<float>(std::clamp(0.55 * brilliance + 0.25 * transient + 0.2 * q, 0.0, 1.0));
}

}  // namespace

void AurelleAnalyzer::prepare(double sampleRate) noexcept {
  // A rate that is not finite counts as 48 kHz; there is no ceiling.
  sampleRate_ = dsp::sanitiseRate(sampleRate, 1000.0, std::numeric_limits<double>::max());
  // Keeps every edge below half the sample rate. At 8000 Hz the cap is 3920, which then becomes
  // both edges of the 4000 to 7000 Hz band.
  const double cap = 0.49 * sampleRate_;
  for (int i = 0; i < kBandCount; ++i) {
    const BandEdges& edges = kBandEdges[static_cast<std::size_t>(i)];
    const double highPassHz = std::min(edges.highPassHz, cap);
    const double lowPassHz = edges.lowPassHz > 0.0 ? std::min(edges.lowPassHz, cap) : 0.0;
    edgesHz_[static_cast<std::size_t>(i)] = {highPassHz, lowPassHz};
    // Band 3 lands in pair 1, lane 1. Band 4 takes lane 0 of pair 2, which leaves lane 1 for the
    // transient section below.
    highPasses_[static_cast<std::size_t>(i / 2)].setLaneCoefficients(
        i % 2, dsp::cookbook::highPass(highPassHz, kSectionQ, sampleRate_));
    if (lowPassHz > 0.0)
      lowPasses_[static_cast<std::size_t>(i / 2)].setLaneCoefficients(
          i % 2, dsp::cookbook::lowPass(lowPassHz, kSectionQ, sampleRate_));
  }
  highPasses_[2].setLaneCoefficients(
      1, dsp::cookbook::highPass(std::min(kTransientHighPassHz, cap), kSectionQ, sampleRate_));
  const double c20 = dsp::smoothingCoefficient(0.020, sampleRate_);
  // The order must match the envelope pairs in process: 20 ms for the bands and the full band,
  // then 1.5 ms and 50 ms for the fast and slow followers.
  envelopeCoeffs_ = {
      Lanes2{c20, c20}, Lanes2{c20, c20}, Lanes2{c20, c20},
      Lanes2{dsp::smoothingCoefficient(0.0015, sampleRate_), dsp::smoothingCoefficient(0.050, sampleRate_)}};
  reset();
}

void AurelleAnalyzer::reset() noexcept {
  for (auto& section : highPasses_) section.reset();
  for (auto& section : lowPasses_) section.reset();
  envelopes_ = {};
  frame_ = {};
}

std::array<double, 2> AurelleAnalyzer::bandEdges(int band) const noexcept {
  if (band < 0 || band >= kBandCount) return {0.0, 0.0};
  return edgesHz_[static_cast<std::size_t>(band)];
}

void AurelleAnalyzer::process(std::span<const float> input, std::span<float> harshness,
                              std::span<float> brilliance) noexcept {
  // Both spans must be long enough; if either is short, neither is written and only the frame is
  // updated.
  const bool perSample = harshness.size() >= input.size() && brilliance.size() >= input.size();
  for (std::size_t start = 0; start < input.size(); start += kChunk) {
    const std::size_t m = std::min(kChunk, input.size() - start);
    ChunkScratch& w = scratch_;

    // The recursions, sample by sample: ten sections and eight followers in pairs of lanes, on
    // local copies the scratch's stores cannot alias.
    auto highPasses = highPasses_;
    auto lowPasses = lowPasses_;
    auto envelopes = envelopes_;
    const auto coeffs = envelopeCoeffs_;
    for (std::size_t i = 0; i < m; ++i) {
      const double x = dsp::finiteSample(input[start + i]);
      const Lanes2 in{x, x};
      // High-pass and low-pass in series form the band, two bands at once.
      const Lanes2 low = lowPasses[0].processFlushed(highPasses[0].processFlushed(in, kFloor), kFloor);
      const Lanes2 mid = lowPasses[1].processFlushed(highPasses[1].processFlushed(in, kFloor), kFloor);
      Lanes2 top, lowMagnitude, midMagnitude;
      // This pair has no low-pass: lane 0 is the air band, lane 1 the transient band.
      lanes::magnitudeInto(top, highPasses[2].processFlushed(in, kFloor));
      lanes::magnitudeInto(lowMagnitude, low);
      lanes::magnitudeInto(midMagnitude, mid);
      follow(envelopes[0], lowMagnitude, coeffs[0]);
      follow(envelopes[1], midMagnitude, coeffs[1]);
      // Lane 1 follows the unfiltered sample, giving the full-band level that the shares are
      // divided by.
      follow(envelopes[2], Lanes2{top[0], std::abs(x)}, coeffs[2]);
      // Both lanes get the same magnitude and differ only in their time constants.
      follow(envelopes[3], Lanes2{top[1], top[1]}, coeffs[3]);
      w.upperPresence[i] = envelopes[0][1];
      w.brilliance[i] = envelopes[1][0];
      w.sizzle[i] = envelopes[1][1];
      w.full[i] = envelopes[2][1];
      w.fast[i] = envelopes[3][0];
      w.slow[i] = envelopes[3][1];
    }
    // Without this write-back the next chunk would restart from old state and updateFrame would
    // read stale envelopes.
    highPasses_ = highPasses;
    lowPasses_ = lowPasses;
    envelopes_ = envelopes;

    // The shares the engine follows, per sample, where the caller wants them.
    if (perSample) {
      for (std::size_t i = 0; i < m; ++i) {
        // The offset keeps the divisions defined in silence, where the shares come out as 0.
        const double e = w.full[i] + 1e-9;
        const float b = share(w.brilliance[i] / e, 0.35);
        brilliance[start + i] = b;
        harshness[start + i] = harshnessOf(b, transientShare(w.fast[i], w.slow[i]), w.upperPresence[i], w.sizzle[i], e);
      }
    }
  }
  // An empty run leaves the previous frame in place.
  if (!input.empty()) updateFrame();
}

void AurelleAnalyzer::updateFrame() noexcept {
  // Uses the same offset and constants as the per-sample pass, so the frame agrees with the last
  // values written there.
  const double e = envelopes_[2][1] + 1e-9;
  frame_.presence = share(envelopes_[0][0] / e, 0.55);
  frame_.upperPresence = share(envelopes_[0][1] / e, 0.45);
  frame_.brilliance = share(envelopes_[1][0] / e, 0.35);
  frame_.sizzle = share(envelopes_[1][1] / e, 0.35);
  frame_.air = share(envelopes_[2][0] / e, 0.3);
  frame_.transient = transientShare(envelopes_[3][0], envelopes_[3][1]);
  frame_.harshness = harshnessOf(frame_.brilliance, frame_.transient, envelopes_[0][1], envelopes_[1][1], e);
  // The 50 ms follower makes this respond to lasting energy more than to a brief click.
  frame_.sibilantSustain = share(envelopes_[3][1] / e, 0.5);
}

}  // namespace aurelle
