#include "dsp/master/LoudnessRangeStage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/LaneVectors.h"

namespace corvane::dsp {

namespace {

constexpr double kFlush = 1e-20;

/** Loudness of a mean power: 10·log10(p) - 0.691, -120 when p is not finite and above 1e-30. */
double loudnessOf(double power) noexcept {
  if (!(std::isfinite(power) && power > 1e-30)) return -120.0;
  return 10.0 * std::log10(power) - 0.691;
}

/** Histogram bin of a loudness: 0.25 LU bins from -100 LUFS. */
int binOf(double lufs) noexcept {
  if (!std::isfinite(lufs) || lufs < -100.0) return 0;
  return std::min(static_cast<int>(std::floor((lufs + 100.0) * 4.0)), LoudnessRangeStage::kBins - 1);
}

double binCentre(int bin) noexcept { return (bin + 0.5) * 0.25 - 100.0; }

/** A setting the record holds no default for: a non-finite value takes the lower bound. */
double clampOrLow(double value, double lo, double hi) noexcept { return sanitise(value, lo, hi, lo); }

/** A K-weighting step: flushed below 1e-20; a non-finite result (a huge input) restarts the
    section from silence so the measurement is not poisoned for good. */
double kStep(Biquad& b, double x) noexcept {
  const double y = b.processFlushed(x, kFlush);
  if (std::isfinite(y) && std::isfinite(b.s1) && std::isfinite(b.s2)) return y;
  b.reset();
  return 0.0;
}

template <typename T>
void saturatingIncrement(T& count) noexcept {
  if (count < std::numeric_limits<T>::max()) ++count;
}

}  // namespace

std::array<BiquadCoefficients, 2> LoudnessRangeStage::kWeighting(double sampleRate) noexcept {
  std::array<BiquadCoefficients, 2> k{};
  {
    const double kk = std::tan(5284.078578647628 / sampleRate);
    const double vh = 1.5848647011308556, vb = 1.2587209302325617, q = 0.7071752369554196;
    const double a0 = 1.0 + kk / q + kk * kk;
    k[0] = BiquadCoefficients{(vh + vb * kk / q + kk * kk) / a0, 2.0 * (kk * kk - vh) / a0,
                              (vh - vb * kk / q + kk * kk) / a0, 2.0 * (kk * kk - 1.0) / a0,
                              (1.0 - kk / q + kk * kk) / a0};
  }
  {
    const double kk = std::tan(119.8061151453059 / sampleRate);
    const double q = 0.5003270373238773;
    const double a0 = 1.0 + kk / q + kk * kk;
    k[1] = BiquadCoefficients{1.0, -2.0, 1.0, 2.0 * (kk * kk - 1.0) / a0, (1.0 - kk / q + kk * kk) / a0};
  }
  return k;
}

void LoudnessRangeStage::prepare(double sampleRate) {
  sampleRate_ = sanitiseRate(sampleRate, 8000.0, 768000.0);
  hopLength_ = static_cast<std::uint64_t>(std::max(1.0, roundHalfAway(0.1 * sampleRate_)));
  kTemplate_ = kWeighting(sampleRate_);
  for (int ch = 0; ch < 2; ++ch) {
    shelf_[static_cast<std::size_t>(ch)].c = kTemplate_[0];
    highPass_[static_cast<std::size_t>(ch)].c = kTemplate_[1];
  }
  c2s_ = smoothingCoefficient(2.0, sampleRate_);
  recomputeRideCoefficient();
  buildLowBand();
  kernels_.choose();
  reset();
}

void LoudnessRangeStage::recomputeRideCoefficient() noexcept {
  cRide_ = smoothingCoefficient(std::clamp(settings_.rideTimeS, 1.0, 20.0), sampleRate_);
}

void LoudnessRangeStage::buildLowBand() noexcept {
  const double r = std::max(sampleRate_, 1000.0);
  const double f = settings_.lowCrossoverHz < 10.0 ? 10.0 : std::min(settings_.lowCrossoverHz, 0.45 * r);
  const BiquadCoefficients c = cookbook::lowPass(f, 1.0 / std::numbers::sqrt2, r);
  for (auto& channel : lowPass_)
    for (auto& section : channel) section.c = c;
  lowPassCrossover_ = settings_.lowCrossoverHz;
}

void LoudnessRangeStage::reset() noexcept {
  for (auto& b : shelf_) b.reset();
  for (auto& b : highPass_) b.reset();
  for (auto& channel : lowPass_)
    for (auto& section : channel) section.reset();
  resetToDefaults(state_);
}

void LoudnessRangeStage::setSettings(const Settings& s) noexcept {
  Settings c;
  c.enabled = s.enabled;
  c.targetLra = clampOrLow(s.targetLra, 1.0, 20.0);
  c.amount = clampOrLow(s.amount, 0.0, 1.0);
  c.maxCutDb = clampOrLow(s.maxCutDb, 0.0, 12.0);
  c.maxBoostDb = clampOrLow(s.maxBoostDb, 0.0, 12.0);
  c.maxRatio = clampOrLow(s.maxRatio, 0.0, 0.9);
  c.rideTimeS = clampOrLow(s.rideTimeS, 1.0, 20.0);
  c.lowCrossoverHz = clampOrLow(s.lowCrossoverHz, 30.0, 200.0);
  c.lowShare = clampOrLow(s.lowShare, 0.0, 1.0);
  settings_ = c;
  recomputeRideCoefficient();
  // New coefficients only: the states carry on so the split does not click.
  if (settings_.lowCrossoverHz != lowPassCrossover_) buildLowBand();
  state_.gainsDirty = true;
}

void LoudnessRangeStage::run(float* left, float* right, std::size_t frames) noexcept {
  for (std::size_t start = 0; start < frames; start += kChunk)
    runChunk(left + start, right != nullptr ? right + start : nullptr, std::min(kChunk, frames - start));
}

namespace {

using lanes::Lanes4;

/** A section as one lane of a four-lane set; a lane left out runs silence from a silent state. */
void loadLane(lanes::SectionLanes<Lanes4>& v, const Biquad& b, std::size_t lane, bool used) noexcept {
  v.b0[lane] = b.c.b0;
  v.b1[lane] = b.c.b1;
  v.b2[lane] = b.c.b2;
  v.a1[lane] = b.c.a1;
  v.a2[lane] = b.c.a2;
  v.s1[lane] = used ? b.s1 : 0.0;
  v.s2[lane] = used ? b.s2 : 0.0;
}

void storeLane(Biquad& b, const lanes::SectionLanes<Lanes4>& v, std::size_t lane) noexcept {
  b.s1 = v.s1[lane];
  b.s2 = v.s2[lane];
}

}  // namespace

LoudnessRangeStage::LoudnessRangeStage(SimdLevel widest) noexcept : kernels_(widest) {}

// The chunk in passes: both channels' K-weighting and low band as the four lanes of one vector,
// then the powers, the histogram and the ride frame by frame, then the output. Channels and
// filters are independent and the settings hold for the whole call, so the passes give the
// per-sample loop's bits. Should a filter stop being finite (it cannot from clamped, finite input,
// but the guards stay), the filters run again channel by channel the guarded way.
void LoudnessRangeStage::runChunk(float* left, float* right, std::size_t frames) noexcept {
  static_assert(kChunk <= 256);
  const bool stereo = right != nullptr;
  const bool enabled = settings_.enabled;
  const std::size_t channels = stereo ? 2 : 1;
  for (std::size_t n = 0; n < frames; ++n) {
    const double x0 = finiteSample(left[n]), x1 = stereo ? finiteSample(right[n]) : 0.0;
    // The measurement sees the sample within ±32: one absurd value must not outweigh the whole
    // history in the power sums.
    filterIn_[n] = Lanes4{std::clamp(x0, -32.0, 32.0), std::clamp(x1, -32.0, 32.0), x0, x1};
  }

  // Lanes: K-weighting left, right, low band left, right (the low band only while enabled: a
  // disabled stage leaves its states where they are).
  lanes::SectionLanes<Lanes4> first, second;
  for (std::size_t ch = 0; ch < 2; ++ch) {
    loadLane(first, shelf_[ch], ch, ch < channels);
    loadLane(second, highPass_[ch], ch, ch < channels);
    loadLane(first, lowPass_[ch][0], ch + 2, enabled && ch < channels);
    loadLane(second, lowPass_[ch][1], ch + 2, enabled && ch < channels);
  }
  const auto flushed = [](auto& a, auto& b, const auto* in, auto* out, std::size_t count) {
    return lanes::flushedCascade(a, b, in, out, count, kFlush);
  };
  const bool finite = kernels_.run([&]<typename V> {
    return lanes::fourLaneCascade<V, kChunk>(first, second, filterIn_.data(), filterOut_.data(), frames, flushed);
  });
  if (finite) {
    for (std::size_t ch = 0; ch < channels; ++ch) {
      storeLane(shelf_[ch], first, ch);
      storeLane(highPass_[ch], second, ch);
      if (!enabled) continue;
      storeLane(lowPass_[ch][0], first, ch + 2);
      storeLane(lowPass_[ch][1], second, ch + 2);
    }
  } else {
    for (std::size_t ch = 0; ch < channels; ++ch) {
      auto& sections = lowPass_[ch];
      for (std::size_t n = 0; n < frames; ++n) {
        filterOut_[n][ch] = kStep(highPass_[ch], kStep(shelf_[ch], filterIn_[n][ch]));
        if (!enabled) continue;
        double low = sections[1].processFlushed(sections[0].processFlushed(filterIn_[n][ch + 2], kFlush), kFlush);
        if (!std::isfinite(low)) {
          sections[0].reset();
          sections[1].reset();
          low = 0.0;
        }
        filterOut_[n][ch + 2] = low;
      }
    }
  }

  // 1. K-weighted power, summed over the channels.
  for (std::size_t n = 0; n < frames; ++n) {
    const Lanes4 k = filterOut_[n] * filterOut_[n];
    // Summed from 0 channel by channel as before; a silent second lane adds an exact 0.
    const double power = (0.0 + k[0]) + k[1];
    state_.hopSum += power;
    state_.slowPower = c2s_ * state_.slowPower + (1.0 - c2s_) * power;
    if (!(std::isfinite(state_.slowPower) && state_.slowPower > 1e-30)) state_.slowPower = 0.0;
    if (++state_.hopSamples >= hopLength_) finishPowerHop();
    if (!enabled) continue;
    // 4. Ride toward the target; gains are recomputed only when it moved by more than 0.001 dB.
    state_.currentRide = cRide_ * state_.currentRide + (1.0 - cRide_) * state_.targetRide;
    if (std::abs(state_.currentRide) < 1e-12) state_.currentRide = 0.0;
    if (state_.gainsDirty || std::abs(state_.currentRide - state_.lastRide) > 0.001) {
      state_.gain = std::pow(10.0, state_.currentRide / 20.0);
      state_.lowDifference = std::pow(10.0, settings_.lowShare * state_.currentRide / 20.0) - state_.gain;
      state_.lastRide = state_.currentRide;
      state_.gainsDirty = false;
    }
    gains_[n] = lanes::Lanes2{state_.gain, state_.lowDifference};
  }

  float* io[2] = {left, right};
  if (!enabled) {
    // 3. Disabled: the measurement runs on, the ride parks at 0 and the signal passes, except
    // that a non-finite sample leaves as silence like everywhere else.
    state_.currentRide = 0.0;
    for (std::size_t ch = 0; ch < channels; ++ch)
      for (std::size_t n = 0; n < frames; ++n) io[ch][n] = static_cast<float>(filterIn_[n][ch + 2]);
    return;
  }
  // 5. Above the crossover the full ride, below it the low share.
  for (std::size_t ch = 0; ch < channels; ++ch)
    for (std::size_t n = 0; n < frames; ++n) {
      const double y = filterIn_[n][ch + 2] * gains_[n][0] + filterOut_[n][ch + 2] * gains_[n][1];
      io[ch][n] = std::isfinite(y) ? static_cast<float>(y) : 0.0f;
    }
}

void LoudnessRangeStage::finishPowerHop() noexcept {
  // 1.
  const double hopPower = state_.hopSum / static_cast<double>(state_.hopSamples);
  state_.ring[static_cast<std::size_t>(state_.ringWrite)] = std::isfinite(hopPower) && hopPower > 0.0 ? hopPower : 0.0;
  state_.ringWrite = (state_.ringWrite + 1) % kRingHops;
  saturatingIncrement(state_.hopsSeen);

  // 2. Momentary (400 ms) block.
  if (state_.hopsSeen >= 4) {
    double m = 0.0;
    for (int i = 1; i <= 4; ++i)
      m += state_.ring[static_cast<std::size_t>((state_.ringWrite - i + kRingHops) % kRingHops)];
    m /= 4.0;
    const double lufs = loudnessOf(m);
    if (std::isfinite(m) && m > 1e-30 && lufs >= -70.0) {
      const auto bin = static_cast<std::size_t>(binOf(lufs));
      saturatingIncrement(state_.momentaryCounts[bin]);
      state_.momentaryPower[bin] += m;
    }
  }
  // 3. Short-term (3 s) block, once a second.
  if (state_.hopsSeen >= static_cast<std::uint64_t>(kRingHops) && (state_.hopsSeen - kRingHops) % 10 == 0) {
    double s = 0.0;
    for (double p : state_.ring) s += p;
    s /= kRingHops;
    const double lufs = loudnessOf(s);
    if (std::isfinite(s) && s > 1e-30 && lufs >= -70.0) {
      saturatingIncrement(state_.shortTermCounts[static_cast<std::size_t>(binOf(lufs))]);
      saturatingIncrement(state_.shortTermBlocks);
    }
    refreshRide();
  }
  // 4.
  state_.hopSum = 0.0;
  state_.hopSamples = 0;
  // 5. Passages more than 20 LU under the programme (or under -70 LUFS) freeze the target rather
  // than being lifted out of the noise floor.
  if (!state_.rideActive) {
    state_.targetRide = 0.0;
  } else {
    const double slow = loudnessOf(state_.slowPower);
    if (slow >= std::max(state_.integratedLufs - 20.0, -70.0))
      state_.targetRide =
          std::clamp(-state_.ratio * (slow - state_.integratedLufs), -settings_.maxCutDb, settings_.maxBoostDb) *
          settings_.amount;
  }
}

void LoudnessRangeStage::refreshRide() noexcept {
  // 1. Integrated loudness with the relative gate on the momentary histogram.
  std::uint64_t total = 0;
  double totalPower = 0.0;
  for (int i = 0; i < kBins; ++i) {
    total += state_.momentaryCounts[static_cast<std::size_t>(i)];
    totalPower += state_.momentaryPower[static_cast<std::size_t>(i)];
  }
  double integrated = -120.0;
  if (total > 0) {
    const double ungated = loudnessOf(totalPower / static_cast<double>(total));
    const double gate = std::max(ungated - 10.0, -70.0);
    std::uint64_t count = 0;
    double power = 0.0;
    for (int i = 0; i < kBins; ++i) {
      if (binCentre(i) + 1e-12 >= gate) {
        count += state_.momentaryCounts[static_cast<std::size_t>(i)];
        power += state_.momentaryPower[static_cast<std::size_t>(i)];
      }
    }
    integrated = count > 0 ? loudnessOf(power / static_cast<double>(count)) : ungated;
  }
  state_.integratedLufs = integrated;
  // 2.-4.
  state_.loudnessRangeLu = gatedLoudnessRangeLu(integrated);
  state_.rideActive = state_.shortTermBlocks > 1;
  state_.ratio = 0.0;
  if (state_.shortTermBlocks >= 2 && state_.loudnessRangeLu > settings_.targetLra)
    state_.ratio = std::max(0.0, std::min(settings_.maxRatio, 1.0 - settings_.targetLra / state_.loudnessRangeLu));
}

double LoudnessRangeStage::gatedLoudnessRangeLu(double integrated) const noexcept {
  if (state_.shortTermBlocks == 0) return 0.0;
  const double gate = std::max(integrated - 20.0, -70.0);
  std::uint64_t n = 0;
  for (int i = 0; i < kBins; ++i)
    if (binCentre(i) + 1e-12 >= gate) n += state_.shortTermCounts[static_cast<std::size_t>(i)];
  if (n <= 1) return 0.0;
  const auto highCount =
      std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(0.95 * static_cast<double>(n))));
  const auto lowCount = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(0.1 * static_cast<double>(n))));
  double high = binCentre(kBins - 1), low = binCentre(kBins - 1);
  bool highFound = false, lowFound = false;
  std::uint64_t sum = 0;
  for (int i = 0; i < kBins && !(highFound && lowFound); ++i) {
    if (binCentre(i) + 1e-12 < gate) continue;
    sum += state_.shortTermCounts[static_cast<std::size_t>(i)];
    if (!lowFound && sum >= lowCount) {
      low = binCentre(i);
      lowFound = true;
    }
    if (!highFound && sum >= highCount) {
      high = binCentre(i);
      highFound = true;
    }
  }
  return std::clamp(high - low, 0.0, 100.0);
}

void LoudnessRangeStage::process(std::span<float> block) noexcept {
  if (block.empty()) return;
  run(block.data(), nullptr, block.size());
}

void LoudnessRangeStage::processLinked(std::span<float> left, std::span<float> right) noexcept {
  const std::size_t frames = std::min(left.size(), right.size());
  if (frames == 0) return;
  run(left.data(), right.data(), frames);
}

}  // namespace corvane::dsp
