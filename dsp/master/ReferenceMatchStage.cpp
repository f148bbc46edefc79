/*
 * Shapes a signal towards one of two spectral curves with nine peaking filters in series. Each
 * chunk is measured before filtering, and when a window is full the running band levels are solved
 * into target gains that allow for the overlap between filters. The filters glide towards these
 * targets, so a new solve brings no sudden jump in gain. Stereo channels share one set of gains,
 * measured from their mean. A frozen stage skips measuring and keeps applying its gains. prepare
 * must come first, as it sets the window length and the rate the filter designs use.
 */
#include "dsp/master/ReferenceMatchStage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace corvane::dsp {

namespace {

using lanes::Lanes2;

// K[i][j]: how much band j's peaking filter moves band i's measured level.
constexpr std::array<std::array<double, kBandCount>, kBandCount> kCoupling{{
    {0, 0.11, 0.023, 0.003, 0, 0, 0, 0, 0},
    {0.243, 0, 0.19, 0.033, 0.007, 0.003, 0, 0, 0},
    {0.057, 0.173, 0, 0.173, 0.033, 0.007, 0.003, 0, 0},
    {0.013, 0.033, 0.19, 0, 0.183, 0.033, 0.007, 0.003, 0},
    {0.003, 0.007, 0.037, 0.183, 0, 0.183, 0.033, 0.007, 0},
    {0, 0.003, 0.01, 0.033, 0.183, 0, 0.18, 0.033, 0.007},
    {0, 0, 0.003, 0.007, 0.033, 0.18, 0, 0.167, 0.023},
    {0, 0, 0, 0.003, 0.007, 0.033, 0.167, 0, 0.12},
    {0, 0, 0, 0, 0, 0.007, 0.023, 0.12, 0},
}};

constexpr std::size_t kReferenceBand = 4;  // 500-1000 Hz: the curve is relative to it
constexpr int kSolvePasses = 12;
// As wide as the largest cut or boost setSettings accepts, so gains solved here pass through a
// restore unchanged.
constexpr double kMaxFrozenDb = 12.0;
constexpr double kMaxSubBoostDb = 2.0;  // more sub boost would eat the headroom of the whole master
constexpr double kFloatMax = std::numeric_limits<float>::max();

// A non-finite value falls to the lower bound, so a NaN amount or limit means no correction rather
// than a full one.
double clampedSetting(double value, double lo, double hi) noexcept {
  return std::isfinite(value) ? std::clamp(value, lo, hi) : lo;
}

}  // namespace

void ReferenceMatchStage::prepare(double sampleRate) noexcept {
  rate_ = std::isfinite(sampleRate) ? std::max(sampleRate, 1000.0) : 48000.0;
  // Half a second, but at least 1024 samples: 24000 at 48 kHz, while at 1000 Hz the floor replaces
  // 500.
  windowLength_ = static_cast<std::size_t>(std::max(1024.0, std::round(0.5 * rate_)));
  c4_ = smoothingCoefficient(4.0, rate_);
  for (std::size_t b = 0; b < kBandCount; ++b)
    analysis_[b / 2].setLaneCoefficients(static_cast<int>(b % 2), bandPassForBand(b, rate_));
  // Must come after rate_ is set, because clearing redesigns the peaking filters at that rate.
  reset();
}

void ReferenceMatchStage::clearMeasurement() noexcept {
  windowCount_ = 0;
  hasMeasurement_ = false;
  for (auto& section : analysis_) section.reset();
  for (std::size_t b = 0; b < kBandCount; ++b) {
    BandState& band = bands_[b];
    // totalCount may be zero here because finishWindow adds a window's length before it divides.
    band.windowEnergy = band.totalEnergy = band.totalCount = 0.0;
    // Lies under the -80 dB gate in refreshCorrection, so an unmeasured stage counts as silent.
    band.levelDb = -120.0;
    band.targetDb = band.unclampedDb = band.currentDb = band.builtDb = 0.0;
    band.clamped = false;
    band.peak.c = bandPeakingForBand(b, 0.0, rate_);
    band.peak.reset();
  }
}

// Settings survive, but a restored correction does not: its gains return to 0 dB and measuring
// resumes.
void ReferenceMatchStage::reset() noexcept {
  clearMeasurement();
  frozen_ = false;
}

// Nothing is solved again here. New limits, amount and profile wait for the next
// refreshCorrection, while enabled counts from the next chunk.
void ReferenceMatchStage::setSettings(const Settings& s) noexcept {
  settings_.enabled = s.enabled;
  settings_.amount = clampedSetting(s.amount, 0.0, 1.0);
  settings_.maxCutDb = clampedSetting(s.maxCutDb, 0.0, 12.0);
  settings_.maxBoostDb = clampedSetting(s.maxBoostDb, 0.0, 12.0);
  settings_.noSubCut = s.noSubCut;
  settings_.profile = s.profile == 1 ? 1 : 0;
}

// Call this after prepare or reset, since both would discard the gains again.
void ReferenceMatchStage::restoreFrozenCorrectionForRender(const std::array<double, kBandCount>& gainsDb) noexcept {
  clearMeasurement();
  frozen_ = true;
  hasMeasurement_ = true;
  for (std::size_t b = 0; b < kBandCount; ++b) {
    BandState& band = bands_[b];
    const double g = std::isfinite(gainsDb[b]) ? std::clamp(gainsDb[b], -kMaxFrozenDb, kMaxFrozenDb) : 0.0;
    // With target, current and built gain equal, the glide has no distance to cover, so the
    // correction is in full effect from the first sample.
    band.targetDb = band.unclampedDb = band.currentDb = band.builtDb = g;
    band.peak.c = bandPeakingForBand(b, g, rate_);
  }
}

void ReferenceMatchStage::measure(std::size_t len) noexcept {
  // Two bands per lane pair, all pairs side by side: their recursions are independent and hide
  // each other's latency.
  std::array<Lanes2, kAnalysisPairs> window{};
  for (std::size_t p = 0; p < kAnalysisPairs; ++p)
    window[p] = Lanes2{bands_[2 * p].windowEnergy, 2 * p + 1 < kBandCount ? bands_[2 * p + 1].windowEnergy : 0.0};
  for (std::size_t k = 0; k < len; ++k) {
    // Both lanes get the same sample because here a lane is a band; in applyRange a filter's lanes
    // are the left and right channels.
    const Lanes2 in{chunkMeasure_[k], chunkMeasure_[k]};
    for (std::size_t p = 0; p < kAnalysisPairs; ++p) {
      const Lanes2 y = analysis_[p].processFlushed(in, 1e-20);
      window[p] += y * y;
    }
  }
  // The sums go back to the bands so that a window can span several chunks. The spare lane has no
  // band and is dropped.
  for (std::size_t p = 0; p < kAnalysisPairs; ++p) {
    bands_[2 * p].windowEnergy = window[p][0];
    if (2 * p + 1 < kBandCount) bands_[2 * p + 1].windowEnergy = window[p][1];
  }
}

void ReferenceMatchStage::finishWindow() noexcept {
  for (auto& band : bands_) {
    // Totals run on over all windows since the last clear, so the level is a long-term mean that
    // settles: the tenth window carries only a tenth of the weight.
    band.totalEnergy += band.windowEnergy;
    band.totalCount += double(windowLength_);
    band.windowEnergy = 0.0;
    const double root = std::sqrt(band.totalEnergy / band.totalCount);
    band.levelDb = root < 1e-12 ? -240.0 : 20.0 * std::log10(root);
  }
  hasMeasurement_ = true;
  windowCount_ = 0;
  // All levels must be up to date by now, because each band is judged against the reference band.
  refreshCorrection();
}

void ReferenceMatchStage::refreshCorrection() noexcept {
  const Settings& s = settings_;
  const double reference = bands_[kReferenceBand].levelDb;
  // With the reference this quiet the differences mean little, so the targets return to 0 dB and
  // the filters glide back to flat.
  if (reference < -80.0) {
    for (auto& band : bands_) {
      band.targetDb = band.unclampedDb = 0.0;
      band.clamped = false;
    }
    return;
  }
  const auto& curve = s.profile == 1 ? kSpectralTargetDbB : kSpectralTargetDbA;
  std::array<double, kBandCount> raw{};
  std::array<bool, kBandCount> excluded{};
  for (std::size_t i = 0; i < kBandCount; ++i) {
    if (i == kReferenceBand) continue;
    const double difference = bands_[i].levelDb - reference;
    // A band this far under the reference holds too little to shape; lifting it would lift noise.
    excluded[i] = difference < -45.0;
    // The gain still missing: a band at -30 dB against a reference of -20 differs by -10, so a
    // curve value of -4 asks for +6 dB.
    if (!excluded[i]) raw[i] = curve[i] - difference;
  }
  // Done before the solve so that the neighbours do not compensate for a sub cut that will not be
  // made.
  if (s.noSubCut && raw[0] < 0.0) raw[0] = 0.0;

  std::array<double, kBandCount> x = raw;
  // Solves x + K·x = raw in place, each band using its neighbours' newest values. The largest row
  // sum of kCoupling is 0.476, so every pass at least halves the error, and twelve bring 12 dB
  // below 0.002 dB. The reference band is solved too: its raw value is 0, but it must cancel
  // spill, about -1.1 dB against a 6 dB boost in band 3.
  for (int pass = 0; pass < kSolvePasses; ++pass) {
    for (std::size_t i = 0; i < kBandCount; ++i) {
      // An excluded band stays at 0 and so adds no spill to the others.
      if (excluded[i]) continue;
      double v = raw[i];
      for (std::size_t j = 0; j < kBandCount; ++j) v -= kCoupling[i][j] * x[j];
      x[i] = v;
    }
  }

  for (std::size_t i = 0; i < kBandCount; ++i) {
    BandState& band = bands_[i];
    if (excluded[i]) {
      band.targetDb = band.unclampedDb = 0.0;
      band.clamped = false;
      continue;
    }
    double clamped;
    // The solve can push the sub band below zero again: with raw[0] at 0, a 3 dB boost in band 1
    // alone gives -0.33 dB.
    if (i == 0 && s.noSubCut && x[i] < 0.0)
      clamped = 0.0;
    else
      clamped = std::clamp(x[i], -s.maxCutDb, i == 0 ? std::min(kMaxSubBoostDb, s.maxBoostDb) : s.maxBoostDb);
    // The limits apply before the amount. With x at 8, a boost limit of 6 and an amount of 0.5,
    // the target is 3 dB, the unclamped value 4 dB, and the band is flagged as clamped.
    band.targetDb = clamped * s.amount;
    band.unclampedDb = x[i] * s.amount;
    band.clamped = s.amount > 0.0 && std::abs(x[i] - clamped) > 1e-9;
  }
}

void ReferenceMatchStage::applyRange(std::size_t from, std::size_t to) noexcept {
  // The glides first, the nine bands in lane pairs so their recursions overlap (the tenth lane
  // stays at 0 and never rebuilds): where a band's gain has moved far enough from its filter's,
  // note the sample and the gain it is rebuilt at. (1 - c)·target is the same product every sample.
  constexpr std::size_t kPairs = (kBandCount + 1) / 2;
  std::array<Lanes2, kPairs> current{}, built{}, pull{};
  const Lanes2 keep{c4_, c4_};
  for (std::size_t b = 0; b < kBandCount; ++b) {
    current[b / 2][b % 2] = bands_[b].currentDb;
    built[b / 2][b % 2] = bands_[b].builtDb;
    // The target is read once per call, so a new one takes effect only in the next call;
    // processChunks splits its range for this reason.
    pull[b / 2][b % 2] = (1.0 - c4_) * bands_[b].targetDb;
  }
  using Mask2 = lanes::LaneMask<Lanes2>;
  for (std::size_t k = from; k < to; ++k) {
    std::array<Mask2, kPairs> moved{};
    Mask2 any{};
#pragma GCC unroll 8
    for (std::size_t p = 0; p < kPairs; ++p) {
      current[p] = keep * current[p] + pull[p];
      Lanes2 distance;
      lanes::magnitudeInto(distance, current[p] - built[p]);
      // The threshold is 0.01 dB from the gain the filter was last built with, not from the
      // previous sample, so slow glides still add up to a rebuild.
      moved[p] = distance > 0.01;
      any |= moved[p];
    }
    std::uint32_t mask = 0;
    if ((any[0] | any[1]) != 0) [[unlikely]] {
      for (std::size_t b = 0; b < kBandCount; ++b)
        if (moved[b / 2][b % 2] != 0) {
          mask |= 1u << b;
          // Written only where the mask bit is set; other entries may hold stale gains and must
          // not be read.
          rebuildDb_[b][k] = current[b / 2][b % 2];
          built[b / 2][b % 2] = current[b / 2][b % 2];
        }
    }
    rebuildMask_[k] = static_cast<std::uint16_t>(mask);
  }
  for (std::size_t b = 0; b < kBandCount; ++b) {
    bands_[b].currentDb = current[b / 2][b % 2];
    bands_[b].builtDb = built[b / 2][b % 2];
  }
  // Then the nine filters in series over the stretches their designs hold, the states in locals
  // so each sample's cascade runs without a trip through memory.
  std::array<BiquadCoefficients, kBandCount> c{};
  std::array<Lanes2, kBandCount> s1{}, s2{};
  for (std::size_t b = 0; b < kBandCount; ++b) {
    s1[b] = bands_[b].peak.s1;
    s2[b] = bands_[b].peak.s2;
  }
  std::size_t k = from;
  while (k < to) {
    // Takes the set bits from lowest to highest: mask 0b101 rebuilds bands 0 and 2. Only the
    // coefficients change; the filter states carry on, so the signal is not restarted.
    for (std::uint32_t mask = rebuildMask_[k]; mask != 0; mask &= mask - 1) {
      const auto b = static_cast<std::size_t>(std::countr_zero(mask));
      bands_[b].peak.c = bandPeakingForBand(b, rebuildDb_[b][k], rate_);
    }
    for (std::size_t b = 0; b < kBandCount; ++b) c[b] = bands_[b].peak.c;
    // Sample k has had its rebuilds, so the stretch runs until the next sample with a mask, or to
    // the end of the range.
    std::size_t end = k + 1;
    while (end < to && rebuildMask_[end] == 0) ++end;
    for (; k < end; ++k) {
      Lanes2 x = chunkIn_[k];
#pragma GCC unroll 9
      for (std::size_t b = 0; b < kBandCount; ++b)
        lanes::flushedSectionStep(c[b].b0, c[b].b1, c[b].b2, c[b].a1, c[b].a2, x, s1[b], s2[b], x, 1e-20);
      chunkIn_[k] = x;
    }
  }
  for (std::size_t b = 0; b < kBandCount; ++b) {
    bands_[b].peak.s1 = s1[b];
    bands_[b].peak.s2 = s2[b];
  }
}

void ReferenceMatchStage::process(std::span<float> samples) noexcept { processChunks(samples, {}); }

void ReferenceMatchStage::processLinked(std::span<float> left, std::span<float> right) noexcept {
  const std::size_t n = std::min(left.size(), right.size());
  processChunks(left.first(n), right.first(n));
}

void ReferenceMatchStage::processChunks(std::span<float> left, std::span<float> right) noexcept {
  // An empty right span means mono, and the second lane then carries zeros.
  const bool stereo = !right.empty();
  const std::size_t n = left.size();
  std::size_t i = 0;
  while (i < n) {
    // While measuring, a chunk never crosses a window end, so the solve lands on the same sample
    // as it would sample by sample.
    const std::size_t len = std::min({n - i, kChunk, frozen_ ? kChunk : windowLength_ - windowCount_});
    // The measuring signal is copied before any filter runs, so the correction does not feed back
    // into its own measurement. Halving the sum makes two identical channels read the same level
    // as one.
    for (std::size_t k = 0; k < len; ++k) {
      const double l = finiteSample(left[i + k]);
      const double r = stereo ? finiteSample(right[i + k]) : 0.0;
      chunkIn_[k] = Lanes2{l, r};
      chunkMeasure_[k] = stereo ? (l + r) * 0.5 : l;
    }
    bool windowDone = false;
    // Measuring goes on while the stage is disabled, so enabling it later starts from levels
    // already gathered.
    if (!frozen_) {
      measure(len);
      windowCount_ += len;
      windowDone = windowCount_ >= windowLength_;
    }
    // A frozen correction is what an export reported it applies: it runs whatever `enabled` says.
    const bool apply = settings_.enabled || frozen_;
    // The window's solve lands before the chunk's last sample is applied, as sample by sample.
    if (apply) applyRange(0, len - 1);
    if (windowDone) finishWindow();
    // len is at least 1, as finishWindow clears the count of a full window, so len - 1 cannot
    // wrap. For a single sample the first range is empty and this call does all the work.
    if (apply) applyRange(len - 1, len);

    for (std::size_t k = 0; k < len; ++k) {
      left[i + k] = clampOutput(chunkIn_[k][0], kFloatMax);
      if (stereo) right[i + k] = clampOutput(chunkIn_[k][1], kFloatMax);
    }
    i += len;
  }
}

// These are the gains the filters are heading for, not the gliding ones in use at this moment.
std::array<double, kBandCount> ReferenceMatchStage::targetCorrectionDb() const noexcept {
  std::array<double, kBandCount> out{};
  for (std::size_t b = 0; b < kBandCount; ++b) out[b] = bands_[b].targetDb;
  return out;
}

// Scaled by the amount like the targets, so the difference between the two shows what the limits
// took away.
std::array<double, kBandCount> ReferenceMatchStage::unclampedCorrectionDb() const noexcept {
  std::array<double, kBandCount> out{};
  for (std::size_t b = 0; b < kBandCount; ++b) out[b] = bands_[b].unclampedDb;
  return out;
}

std::array<bool, kBandCount> ReferenceMatchStage::clampedBands() const noexcept {
  std::array<bool, kBandCount> out{};
  for (std::size_t b = 0; b < kBandCount; ++b) out[b] = bands_[b].clamped;
  return out;
}

// Reads -120 dB in every band until a window has finished, and also after a restore, which brings
// back gains but no levels.
std::array<double, kBandCount> ReferenceMatchStage::bandLevelsDb() const noexcept {
  std::array<double, kBandCount> out{};
  for (std::size_t b = 0; b < kBandCount; ++b) out[b] = bands_[b].levelDb;
  return out;
}

}  // namespace corvane::dsp
