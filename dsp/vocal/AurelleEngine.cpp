#include "dsp/vocal/AurelleEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <type_traits>

#include "dsp/DspConventions.h"
#include "dsp/LaneVectors.h"
#include "dsp/VectorMath.h"

namespace aurelle {

namespace {

namespace dsp = corvane::dsp;
namespace lanes = corvane::dsp::lanes;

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

// u/(1 + |u|): a saturator without a knee whose slope at 0 is 1; T is a sample or a stereo pair.
template <typename T>
inline T softClip(T u) noexcept {
  if constexpr (std::is_same_v<T, double>) {
    return u / (1.0 + std::abs(u));
  } else {
    T magnitude;
    lanes::magnitudeInto(magnitude, u);
    return u / (1.0 + magnitude);
  }
}

// What the host gets: 0 for anything that is not finite before or after rounding to float.
inline float outputSample(double out) noexcept {
  const auto y = static_cast<float>(std::isfinite(out) ? out : 0.0);
  return std::isfinite(y) ? y : 0.0f;
}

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
    ch.sections[0].c = presence;
    ch.sections[1].c = smoothing;
    ch.sections[2].c = exciter;
    ch.sections[3].c = air;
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
    for (dsp::Biquad& section : ch.sections) section.reset();
    ch.body = 0.0;
  }
  analyzer_.reset();
  presenceCutDb_ = 0.0;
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

// The channels' character chain over a chunk (T: a sample, or left and right side by side in two
// lanes, each lane computing what a lone channel would): presence bell, smoothing blend, exciter,
// air shelf and glow, with the chunk's shared per-sample amounts. `input(i)` gives the dry sample,
// `output(i, y)` takes the result. It runs in three passes, each a short chain per sample, so that
// the processor overlaps many samples' work instead of waiting on one long chain.
template <typename T, typename Section, typename Scratch, typename Input, typename Output>
void characterChain(std::array<Section, 4>& sections, T& body, const Scratch& w, std::size_t count, double intensity,
                    double cBody, Input&& input, Output&& output) noexcept {
  auto [presence, smoothing, exciter, air] = sections;
  constexpr std::size_t kChunk = std::tuple_size_v<decltype(w.gain)>;
  std::array<T, kChunk> blended, harmonics;

  for (std::size_t i = 0; i < count; ++i) {
    const T x = input(i);
    // Dynamic presence bell: subtract part of the 4.3 kHz band as harshness rises.
    const T b = presence.processFlushed(x, kFloor);
    const T x1 = x + b * w.presence[i];

    const T l = smoothing.processFlushed(x1, kFloor);
    const T x2 = x1 + (l - x1) * w.smoothing[i];
    blended[i] = x2;

    // Exciter: the difference of a hard and a gentle soft clip holds mostly harmonics; keep their top.
    harmonics[i] = softClip(w.drive[i] * x2) - softClip(0.55 * x2);
  }

  for (std::size_t i = 0; i < count; ++i) {
    const T x2 = blended[i];
    const T e = exciter.processFlushed(harmonics[i], kFloor);
    const T x3 = x2 + e * w.exciter[i] * intensity * 0.45 * w.exciterGuard[i];

    const T a = air.processFlushed(x3, kFloor);
    blended[i] = x3 + (a - x3) * w.air[i];
  }

  T y = body;
  for (std::size_t i = 0; i < count; ++i) {
    const T x4 = blended[i];
    y = cBody * y + (1.0 - cBody) * x4;
    lanes::flushBelow(y, kFloor);
    const T z = (w.body[i] * y + x4) * 1.35;
    const T s = softClip(z) / 1.35;
    const T x5 = x4 + (s - x4) * w.glow[i];
    output(i, x5 * w.gain[i]);
  }
  sections = {presence, smoothing, exciter, air};
  body = y;
}

void AurelleEngine::process(float** channels, std::size_t channelCount, std::size_t sampleCount) noexcept {
  if (sampleCount == 0 || channelCount == 0 || channels == nullptr || channels[0] == nullptr || !prepared_) return;
  if (channelCount != 1 && channels[1] == nullptr) return;
  const std::size_t count = std::min(channelCount, kMaxChannels);
  const double meanScale = 1.0 / static_cast<double>(count);
  const double intensity = intensity_, cSmooth = cSmooth_;
  const Targets targets = targets_;
  ChunkScratch& w = scratch_;

  // Chunk by chunk, pass by pass: the settings' glides and the mono sum, the analyser over the
  // chunk, the presence cut's recursion and its gains in one batch, then each channel's sections.
  for (std::size_t start = 0; start < sampleCount; start += kChunk) {
    const std::size_t m = std::min(kChunk, sampleCount - start);

    // Local copies of the glides and the cut, which the scratch's stores cannot alias.
    Targets smoothed = smoothed_;
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t k = 0; k < smoothed.size(); ++k) dsp::smoothTowards(smoothed[k], targets[k], cSmooth);
      double mono = 0.0;
      for (std::size_t c = 0; c < count; ++c) {
        w.dry[c][i] = dsp::finiteSample(channels[c][start + i]);
        mono += w.dry[c][i];
      }
      w.mono[i] = static_cast<float>(mono * meanScale);
      const double airMix = smoothed[kAirGlow] * intensity;
      w.presence[i] = smoothed[kPresenceCut];
      w.smoothing[i] = smoothed[kSmoothing];
      w.drive[i] = 1.6 + 2.2 * smoothed[kExciterDrive];
      w.exciter[i] = smoothed[kExciter];
      w.air[i] = std::clamp(airMix, 0.0, 1.0);
      w.body[i] = 0.45 * smoothed[kWarmth];
      w.glow[i] = airMix >= 0.0 ? std::min(0.8, airMix) : 0.0;
      w.gain[i] = smoothed[kGain];
    }
    smoothed_ = smoothed;
    analyzer_.process(std::span<const float>(w.mono.data(), m), std::span<float>(w.harshness.data(), m),
                      std::span<float>(w.brilliance.data(), m));

    double cutDb = presenceCutDb_;
    for (std::size_t i = 0; i < m; ++i) {
      const double harshness = w.harshness[i];
      w.smoothing[i] = std::clamp((0.08 + 0.24 * harshness) * w.smoothing[i] * intensity, 0.0, 0.18);
      w.exciterGuard[i] = std::clamp(1.0 - 0.85 * static_cast<double>(w.brilliance[i]), 0.0, 1.0);
      const double target = -kMaxPresenceCutDb * w.presence[i] * harshness;
      dsp::smoothTowards(cutDb, target, cutDb > target ? cDeepen_ : cRecover_);
      if (std::abs(cutDb) < 1e-6) cutDb = 0.0;
      w.cutDb[i] = cutDb;
      w.presence[i] = cutDb * intensity / 20.0;
    }
    presenceCutDb_ = cutDb;
    // The bell's gain 10^(D·I/20), shared by both channels, less 1: exactly 0 while there is no cut.
    const std::span<double> presence(w.presence.data(), m);
    dsp::vectormath::exp10(presence, presence);
    for (std::size_t i = 0; i < m; ++i) w.presence[i] = w.cutDb[i] == 0.0 ? 0.0 : w.presence[i] - 1.0;

    if (count == 1) {
      float* out = channels[0] + start;
      characterChain(
          state_[0].sections, state_[0].body, w, m, intensity, cBody_, [&w](std::size_t i) { return w.dry[0][i]; },
          [out](std::size_t i, double y) { out[i] = outputSample(y); });
    } else {
      runStereo(channels[0] + start, channels[1] + start, m);
    }
  }
}

void AurelleEngine::runStereo(float* left, float* right, std::size_t count) noexcept {
  // Left and right in the two lanes of each section, which share their designs.
  std::array<lanes::StereoBiquad, 4> sections;
  for (std::size_t k = 0; k < sections.size(); ++k) {
    const dsp::Biquad &l = state_[0].sections[k], &r = state_[1].sections[k];
    sections[k].c = l.c;
    sections[k].s1 = lanes::Lanes2{l.s1, r.s1};
    sections[k].s2 = lanes::Lanes2{l.s2, r.s2};
  }
  lanes::Lanes2 body{state_[0].body, state_[1].body};
  const ChunkScratch& w = scratch_;
  characterChain(
      sections, body, w, count, intensity_, cBody_,
      [&w](std::size_t i) {
        return lanes::Lanes2{w.dry[0][i], w.dry[1][i]};
      },
      [left, right](std::size_t i, lanes::Lanes2 y) {
        left[i] = outputSample(y[0]);
        right[i] = outputSample(y[1]);
      });
  for (std::size_t c = 0; c < kMaxChannels; ++c) {
    for (std::size_t k = 0; k < sections.size(); ++k) {
      state_[c].sections[k].s1 = sections[k].s1[c];
      state_[c].sections[k].s2 = sections[k].s2[c];
    }
    state_[c].body = body[c];
  }
}

}  // namespace aurelle
