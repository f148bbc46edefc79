#include "dsp/vocal/AurelleEngine.h"

#include "dsp/DspConventions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace aurelle {

namespace {

namespace dsp = corvane::dsp;

constexpr double kFloor = 1e-20;
// How much each amount grows towards full when `overall` is raised.
constexpr std::array<double, 6> kOverallReach{0.55, 0.5, 0.6, 0.45, 0.4, 0.5};
constexpr double kAirShelfA = 1.0471285480508996;  // +0.8 dB
constexpr double kAirShelfSlope = 0.75;
constexpr double kMaxPresenceCutDb = 7.0;

inline double intensityOf(std::int32_t mode) noexcept {
  switch (mode) {
    case 1:
      return 0.92;
    case 2:
      return 1.12;
    default:
      return 0.72;
  }
}

// u/(1 + |u|): a saturator without a knee whose slope at 0 is 1.
inline double softClip(double u) noexcept { return u / (1.0 + std::abs(u)); }

}  // namespace

void AurelleEngine::prepare(double sampleRate, std::size_t /*maxBlock*/, std::size_t channels) noexcept {
  // A rate that is not finite counts as 48 kHz; there is no ceiling.
  sampleRate_ = dsp::sanitiseRate(sampleRate, 1000.0, std::numeric_limits<double>::max());
  channels_ = std::min(channels, kMaxChannels);

  sectionHz_ = {std::min(0.49 * sampleRate_, 4300.0), std::max(std::min(0.4 * sampleRate_, 15500.0), 10.0),
                std::max(std::min(0.3 * sampleRate_, 8500.0), 10.0),
                std::max(std::min(0.32 * sampleRate_, 12000.0), 10.0)};
  const auto presence = dsp::cookbook::bandPass(sectionHz_[0], 0.72, sampleRate_);
  const auto smoothing = dsp::cookbook::lowPass(sectionHz_[1], 0.707, sampleRate_);
  const auto exciter = dsp::cookbook::highPass(sectionHz_[2], 0.707, sampleRate_);
  const auto air = dsp::cookbook::highShelfA(sectionHz_[3], kAirShelfA, kAirShelfSlope, sampleRate_);
  for (Channel& ch : state_) {
    ch.presence.c = presence;
    ch.smoothing.c = smoothing;
    ch.exciter.c = exciter;
    ch.air.c = air;
  }
  analyzer_.prepare(sampleRate_);

  cSmooth_ = dsp::smoothingCoefficient(0.005, sampleRate_);
  cDeepen_ = dsp::smoothingCoefficient(0.0025, sampleRate_);
  cRecover_ = dsp::smoothingCoefficient(0.080, sampleRate_);
  cBody_ = dsp::smoothingCoefficient(0.012, sampleRate_);
  prepared_ = true;
  clearState();

  setParameters(parameters_);
  smoothed_ = targets_;
}

void AurelleEngine::clearState() noexcept {
  for (Channel& ch : state_) {
    ch.presence.reset();
    ch.smoothing.reset();
    ch.exciter.reset();
    ch.air.reset();
    ch.body = 0.0;
  }
  analyzer_.reset();
  presenceCutDb_ = 0.0;
  presenceFactor_ = 1.0;
}

void AurelleEngine::reset() noexcept { clearState(); }

void AurelleEngine::setParameters(const Parameters& p) noexcept {
  Parameters s = p;
  s.presenceCut = static_cast<float>(dsp::unitAmount(p.presenceCut));
  s.smoothing = static_cast<float>(dsp::unitAmount(p.smoothing));
  s.exciter = static_cast<float>(dsp::unitAmount(p.exciter));
  s.exciterDrive = static_cast<float>(dsp::unitAmount(p.exciterDrive));
  s.warmth = static_cast<float>(dsp::unitAmount(p.warmth));
  s.airGlow = static_cast<float>(dsp::unitAmount(p.airGlow));
  s.overall = static_cast<float>(dsp::unitAmount(p.overall));
  s.outputDb = std::isfinite(p.outputDb) ? std::clamp(p.outputDb, -12.0f, 12.0f) : 0.0f;
  parameters_ = s;

  const std::array<float, 6> amounts{s.presenceCut, s.smoothing, s.exciter, s.exciterDrive, s.warmth, s.airGlow};
  const double overall = s.overall;
  for (std::size_t i = 0; i < amounts.size(); ++i) {
    const double a = amounts[i];
    targets_[i] = std::clamp(a + (1.0 - a) * kOverallReach[i] * overall, 0.0, 1.0);
  }
  targets_[kOverall] = overall;
  targets_[kGain] = std::pow(10.0, static_cast<double>(s.outputDb) / 20.0);
  intensity_ = intensityOf(s.mode);
}

void AurelleEngine::process(float** channels, std::size_t channelCount, std::size_t sampleCount) noexcept {
  if (sampleCount == 0 || channelCount == 0 || channels == nullptr || channels[0] == nullptr || !prepared_) return;
  if (channelCount != 1 && channels[1] == nullptr) return;
  const std::size_t count = std::min(channelCount, kMaxChannels);
  const double meanScale = 1.0 / static_cast<double>(count);

  for (std::size_t n = 0; n < sampleCount; ++n) {
    for (std::size_t i = 0; i < smoothed_.size(); ++i) dsp::smoothTowards(smoothed_[i], targets_[i], cSmooth_);

    double mono = 0.0;
    for (std::size_t c = 0; c < count; ++c) mono += dsp::finiteSample(channels[c][n]);
    analyzer_.processSample(static_cast<float>(mono * meanScale));
    const AnalysisFrame& frame = analyzer_.frame();

    const double target = -kMaxPresenceCutDb * smoothed_[kPresenceCut] * frame.harshness;
    dsp::smoothTowards(presenceCutDb_, target, presenceCutDb_ > target ? cDeepen_ : cRecover_);
    if (std::abs(presenceCutDb_) < 1e-6) presenceCutDb_ = 0.0;
    // The bell's gain 10^(D·I/20), shared by both channels; exactly 1 while there is no cut.
    presenceFactor_ = presenceCutDb_ == 0.0 ? 1.0 : std::pow(10.0, presenceCutDb_ * intensity_ / 20.0);

    for (std::size_t c = 0; c < count; ++c) {
      const float y = static_cast<float>(processOne(dsp::finiteSample(channels[c][n]), c, frame));
      channels[c][n] = std::isfinite(y) ? y : 0.0f;
    }
  }
}

double AurelleEngine::processOne(double x, std::size_t channel, const AnalysisFrame& frame) noexcept {
  Channel& ch = state_[channel];
  const double intensity = intensity_;
  const double harshness = frame.harshness;
  const double brilliance = frame.brilliance;

  // Dynamic presence bell: subtract part of the 4.3 kHz band as harshness rises.
  const double b = ch.presence.processFlushed(x, kFloor);
  const double x1 = x + b * (presenceFactor_ - 1.0);

  const double l = ch.smoothing.processFlushed(x1, kFloor);
  const double x2 =
      x1 + (l - x1) * std::clamp((0.08 + 0.24 * harshness) * smoothed_[kSmoothing] * intensity, 0.0, 0.18);

  // Exciter: the difference of a hard and a gentle soft clip holds mostly harmonics; keep their top.
  const double u1 = softClip((1.6 + 2.2 * smoothed_[kExciterDrive]) * x2);
  const double u2 = softClip(0.55 * x2);
  const double e = ch.exciter.processFlushed(u1 - u2, kFloor);
  const double x3 = x2 + e * smoothed_[kExciter] * intensity * 0.45 * std::clamp(1.0 - 0.85 * brilliance, 0.0, 1.0);

  const double a = ch.air.processFlushed(x3, kFloor);
  const double airMix = smoothed_[kAirGlow] * intensity;
  const double x4 = x3 + (a - x3) * std::clamp(airMix, 0.0, 1.0);

  ch.body = cBody_ * ch.body + (1.0 - cBody_) * x4;
  if (std::abs(ch.body) < kFloor) ch.body = 0.0;
  const double z = (0.45 * smoothed_[kWarmth] * ch.body + x4) * 1.35;
  const double s = softClip(z) / 1.35;
  const double m = airMix >= 0.0 ? std::min(0.8, airMix) : 0.0;
  const double x5 = x4 + (s - x4) * m;

  const double out = x5 * smoothed_[kGain];
  return std::isfinite(out) ? out : 0.0;
}

}  // namespace aurelle
