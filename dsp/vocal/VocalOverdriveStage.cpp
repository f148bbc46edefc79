#include "dsp/vocal/VocalOverdriveStage.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "dsp/LaneVectors.h"
#include "dsp/VectorMath.h"

namespace corvane::dsp {

namespace {

constexpr double kKnee = 0.6;    // linear up to here
constexpr double kWidth = 0.35;  // soft region; the ceiling is kKnee + kWidth = 0.95

double clipResidual(double r) noexcept {
  const double a = std::abs(r);
  if (a <= kKnee) return 0.0;
  return std::copysign(kKnee + kWidth * std::tanh((a - kKnee) / kWidth), r) - r;
}

// The filter sections clear a state that decays below 1e-30 and have no other guard.
constexpr double kStateFloor = 1e-30;

// Two channels' values side by side, so that a stereo section runs both in one SSE2 instruction
// each (every x86-64 has SSE2); each lane's arithmetic is the scalar section's, to the bit.
template <std::size_t Channels>
using Lanes = std::conditional_t<Channels == 2, lanes::Lanes2, double>;

double lane(double v, std::size_t) noexcept { return v; }
double lane(const lanes::Lanes2& v, std::size_t c) noexcept { return v[c]; }

/** The lanes from `valueOf(channel)`. */
template <class V, class ValueOf>
V laneValues(ValueOf&& valueOf) noexcept {
  if constexpr (std::is_same_v<V, double>)
    return valueOf(std::size_t{0});
  else
    return V{valueOf(std::size_t{0}), valueOf(std::size_t{1})};
}

/** A section over lanes (`Biquad::processFlushed` in each), its states kept in registers. */
template <class V>
using Section = std::conditional_t<std::is_same_v<V, double>, Biquad, lanes::StereoBiquad>;

}  // namespace

void VocalOverdriveStage::setSettings(VocalOverdriveSettings s) noexcept {
  mode_.store(s.mode, std::memory_order_relaxed);
  drive_.store(sanitise(s.drive, 0.0, 1.0, 0.0), std::memory_order_relaxed);
}

double VocalOverdriveStage::driveTarget() const noexcept {
  const double drive = drive_.load(std::memory_order_relaxed);
  return mode_.load(std::memory_order_relaxed) == 1 && drive > 0.0 ? drive : 0.0;
}

void VocalOverdriveStage::prepare(double sampleRate) noexcept {
  sampleRate_ = std::isfinite(sampleRate) ? std::max(sampleRate, 8000.0) : 48000.0;
  smoothingCoeff_ = smoothingCoefficient(0.005, sampleRate_);
  smoothedDrive_ = mode_.load(std::memory_order_relaxed) == 1 ? drive_.load(std::memory_order_relaxed) : 0.0;
  design_ = designFor(smoothedDrive_);
  builtDrive_ = -1.0;  // so the first sample builds again, for the drive it has then
  for (auto& ch : channels_) {
    for (auto& section : ch.sections) section.reset();
    ch.clipperInput = ch.clipperAntiderivative = 0.0;
  }
}

VocalOverdriveStage::Design VocalOverdriveStage::designFor(double drive) const noexcept {
  const double x = std::clamp(drive, 0.0, 1.0);
  const double rate = std::max(1000.0, sampleRate_);
  const double edge = 0.49 * rate;
  Design d;
  d.sections[0] = cookbook::highPass(std::min(edge, 20.0 + 100.0 * x), 0.707, rate);
  d.sections[1] = cookbook::peaking(std::min(edge, 380.0), 1.05, -12.0 * x, rate);
  d.sections[2] = cookbook::peaking(std::min(edge, 1650.0), 0.8, 4.0 * x, rate);
  d.sections[3] = cookbook::highShelf(std::min(edge, 6800.0), -11.0 * x, 0.9, rate);
  d.preGain = std::pow(10.0, 13.0 * x / 20.0);
  d.postGain = std::pow(10.0, -9.36 * x / 20.0);  // 72 % of the pre-gain given back
  return d;
}

void VocalOverdriveStage::process(std::span<float> samples) noexcept { processChannels(samples, {}, false); }

void VocalOverdriveStage::processLinked(std::span<float> left, std::span<float> right) noexcept {
  processChannels(left, right, true);
}

void VocalOverdriveStage::processChannels(std::span<float> left, std::span<float> right, bool stereo) noexcept {
  const std::size_t n = stereo ? std::min(left.size(), right.size()) : left.size();
  const double target = driveTarget();
  if (target == 0.0 && smoothedDrive_ <= 1e-6) {
    smoothedDrive_ = 0.0;
    return;
  }
  const std::array<float*, 2> data{left.data(), stereo ? right.data() : nullptr};
  const int channelCount = stereo ? 2 : 1;
  for (std::size_t start = 0; start < n; start += kChunk) {
    const std::size_t m = std::min(kChunk, n - start);
    processChunk({data[0] + start, data[1] == nullptr ? nullptr : data[1] + start}, m, channelCount, target);
  }
}

// A chunk runs pass by pass: first the drive's smoothing, and the filters rebuilt wherever it has
// moved far enough, sample by sample as before; then the channels' recursions in tight loops over
// the stretches one design holds, with the clipper's antiderivatives in one batch between them.
void VocalOverdriveStage::processChunk(std::array<float*, 2> data, std::size_t m, int channelCount,
                                       double target) noexcept {
  ChunkScratch& w = scratch_;
  std::size_t designCount = 1;
  w.start[0] = 0;
  w.designs[0] = design_;
  for (std::size_t i = 0; i < m; ++i) {
    smoothTowards(smoothedDrive_, target, smoothingCoeff_);
    if (std::abs(smoothedDrive_ - builtDrive_) > 0.002) {
      design_ = designFor(smoothedDrive_);
      builtDrive_ = smoothedDrive_;
      // A rebuild on a stretch's first sample replaces its design; any other starts a stretch.
      if (w.start[designCount - 1] != i) w.start[designCount++] = i;
      w.designs[designCount - 1] = design_;
    }
    w.wet[i] = smoothedDrive_;
  }
  w.start[designCount] = m;
  if (channelCount == 2)
    processChannelsChunk<2>(data, m, designCount);
  else
    processChannelsChunk<1>(data, m, designCount);
}

// The channels run side by side through each recursion, as lanes of one register, on copies of
// their filter states so that the states stay in registers rather than being stored and reloaded
// every sample.
template <std::size_t Channels>
void VocalOverdriveStage::processChannelsChunk(std::array<float*, 2> data, std::size_t m,
                                               std::size_t designCount) noexcept {
  using V = Lanes<Channels>;
  ChunkScratch& w = scratch_;
  const auto section = [&](const Design& d, std::size_t q) {
    return Section<V>{d.sections[q], laneValues<V>([&](std::size_t c) { return channels_[c].sections[q].s1; }),
                      laneValues<V>([&](std::size_t c) { return channels_[c].sections[q].s2; })};
  };
  const auto keep = [&](const Section<V>& f, std::size_t q) {
    for (std::size_t c = 0; c < Channels; ++c) {
      channels_[c].sections[q].s1 = lane(f.s1, c);
      channels_[c].sections[q].s2 = lane(f.s2, c);
    }
  };

  // The filters before the clipper, and the pre-gain.
  for (std::size_t j = 0; j < designCount; ++j) {
    const Design& d = w.designs[j];
    std::array<Section<V>, 3> f{section(d, 0), section(d, 1), section(d, 2)};
    for (std::size_t i = w.start[j]; i < w.start[j + 1]; ++i) {
      const V x = laneValues<V>([&](std::size_t c) { return finiteSample(data[c][i]); });
      const V r = d.preGain * f[2].processFlushed(f[1].processFlushed(f[0].processFlushed(x, kStateFloor), kStateFloor),
                                                  kStateFloor);
      for (std::size_t c = 0; c < Channels; ++c) {
        w.dry[c * kChunk + i] = lane(x, c);
        w.clipperIn[c * kChunk + i] = lane(r, c);
      }
    }
    for (std::size_t q = 0; q < 3; ++q) keep(f[q], q);
  }

  // The clipper residual's antiderivative, 0 inside the linear region: the log-cosh of the inputs
  // past the knee, gathered from all channels into one batch.
  std::size_t past = 0;
  for (std::size_t k = 0; k < Channels * kChunk; k += kChunk)
    for (std::size_t i = 0; i < m; ++i) {
      const double a = std::abs(w.clipperIn[k + i]);
      if (a <= kKnee) continue;
      w.pastKnee[past] = k + i;
      w.logCosh[past++] = (a - kKnee) / kWidth;
    }
  vectormath::logCoshInPlace(std::span<double>(w.logCosh.data(), past), std::span<double>(w.exponential.data(), past));
  std::array<double, 2 * kChunk>& antiderivative = w.exponential;
  for (std::size_t k = 0; k < Channels * kChunk; k += kChunk)
    std::fill_n(antiderivative.begin() + static_cast<std::ptrdiff_t>(k), m, 0.0);
  for (std::size_t p = 0; p < past; ++p) {
    const double r = w.clipperIn[w.pastKnee[p]];
    const double a = std::abs(r);
    antiderivative[w.pastKnee[p]] =
        -(r * r - kKnee * kKnee) / 2.0 + kKnee * (a - kKnee) + kWidth * kWidth * w.logCosh[p];
  }

  // Antiderivative anti-aliasing: the residual averaged over the step from the previous input.
  for (std::size_t c = 0; c < Channels; ++c) {
    Channel& ch = channels_[c];
    for (std::size_t i = 0; i < m; ++i) {
      const double r = w.clipperIn[c * kChunk + i];
      const double u = antiderivative[c * kChunk + i];
      const double step = r - ch.clipperInput;
      const double residual =
          std::abs(step) >= 1e-6 ? (u - ch.clipperAntiderivative) / step : clipResidual(0.5 * (r + ch.clipperInput));
      ch.clipperInput = r;
      ch.clipperAntiderivative = u;
      w.clipperIn[c * kChunk + i] = r + residual;
    }
  }

  // The darkening shelf, the post-gain and the mix with the dry signal.
  for (std::size_t j = 0; j < designCount; ++j) {
    const Design& d = w.designs[j];
    Section<V> shelf = section(d, 3);
    for (std::size_t i = w.start[j]; i < w.start[j + 1]; ++i) {
      const V y =
          shelf.processFlushed(laneValues<V>([&](std::size_t c) { return w.clipperIn[c * kChunk + i]; }), kStateFloor);
      for (std::size_t c = 0; c < Channels; ++c) {
        const double x = w.dry[c * kChunk + i];
        data[c][i] = clampOutput(x + (lane(y, c) * d.postGain - x) * w.wet[i], 4.0);
      }
    }
    keep(shelf, 3);
  }
}

}  // namespace corvane::dsp
