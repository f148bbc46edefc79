#include "dsp/vocal/AurelleAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace aurelle {

namespace {

namespace dsp = corvane::dsp;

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

// Envelope follower: y = c·y + (1 - c)·v, flushed to 0 once it is too small to matter.
inline void follow(double& y, double v, double c) noexcept {
  y = c * y + (1.0 - c) * v;
  if (y < kFloor) y = 0.0;
}

// s/(c + s), capped at 1, and 0 for anything that is not a positive finite share.
inline float share(double s, double c) noexcept {
  if (!(std::isfinite(s) && s > 0.0)) return 0.0f;
  return static_cast<float>(std::min(s / (c + s), 1.0));
}

}  // namespace

void AurelleAnalyzer::prepare(double sampleRate) noexcept {
  // A rate that is not finite counts as 48 kHz; there is no ceiling.
  sampleRate_ = dsp::sanitiseRate(sampleRate, 1000.0, std::numeric_limits<double>::max());
  const double cap = 0.49 * sampleRate_;
  for (int i = 0; i < kBandCount; ++i) {
    Band& band = bands_[static_cast<std::size_t>(i)];
    const BandEdges& edges = kBandEdges[static_cast<std::size_t>(i)];
    band.highPassHz = std::min(edges.highPassHz, cap);
    band.highPass.c = dsp::cookbook::highPass(band.highPassHz, kSectionQ, sampleRate_);
    band.hasLowPass = edges.lowPassHz > 0.0;
    band.lowPassHz = band.hasLowPass ? std::min(edges.lowPassHz, cap) : 0.0;
    band.lowPass.c = band.hasLowPass ? dsp::cookbook::lowPass(band.lowPassHz, kSectionQ, sampleRate_)
                                     : dsp::BiquadCoefficients::identity();
  }
  transientHighPass_.c = dsp::cookbook::highPass(std::min(kTransientHighPassHz, cap), kSectionQ, sampleRate_);
  c20_ = dsp::smoothingCoefficient(0.020, sampleRate_);
  c1_5_ = dsp::smoothingCoefficient(0.0015, sampleRate_);
  c50_ = dsp::smoothingCoefficient(0.050, sampleRate_);
  reset();
}

void AurelleAnalyzer::reset() noexcept {
  for (Band& band : bands_) {
    band.highPass.reset();
    band.lowPass.reset();
    band.envelope = 0.0;
  }
  fullEnvelope_ = 0.0;
  transientHighPass_.reset();
  transientFast_ = 0.0;
  transientSlow_ = 0.0;
  frame_ = {};
}

std::array<double, 2> AurelleAnalyzer::bandEdges(int band) const noexcept {
  if (band < 0 || band >= kBandCount) return {0.0, 0.0};
  const Band& b = bands_[static_cast<std::size_t>(band)];
  return {b.highPassHz, b.lowPassHz};
}

void AurelleAnalyzer::processSample(float input) noexcept {
  const double x = dsp::finiteSample(input);

  for (Band& band : bands_) {
    double y = band.highPass.processFlushed(x, kFloor);
    if (band.hasLowPass) y = band.lowPass.processFlushed(y, kFloor);
    follow(band.envelope, std::abs(y), c20_);
  }
  follow(fullEnvelope_, std::abs(x), c20_);
  const double e = fullEnvelope_ + 1e-9;

  const double h = std::abs(transientHighPass_.processFlushed(x, kFloor));
  follow(transientFast_, h, c1_5_);
  follow(transientSlow_, h, c50_);

  frame_.presence = share(bands_[0].envelope / e, 0.55);
  frame_.upperPresence = share(bands_[1].envelope / e, 0.45);
  frame_.brilliance = share(bands_[2].envelope / e, 0.35);
  frame_.sizzle = share(bands_[3].envelope / e, 0.35);
  frame_.air = share(bands_[4].envelope / e, 0.3);

  const double t = std::max((transientFast_ - transientSlow_) / (1e-9 + transientSlow_), 0.0);
  frame_.transient = (std::isfinite(t) && t > 0.0) ? static_cast<float>(t / (0.6 + t)) : 0.0f;

  const double q = share((bands_[1].envelope + bands_[3].envelope) * 0.5 / e, 0.45);
  frame_.harshness =
      static_cast<float>(std::clamp(0.55 * frame_.brilliance + 0.25 * frame_.transient + 0.2 * q, 0.0, 1.0));
  frame_.sibilantSustain = share(transientSlow_ / e, 0.5);
}

}  // namespace aurelle
