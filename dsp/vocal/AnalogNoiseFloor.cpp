/*
 * Generates filtered pseudo-random noise and adds it to one or two channels. Prepare derives the
 * filter coefficients, measures how loud each generator comes out and stores the inverse as a
 * factor, so the mode levels hold at the prepared rate. Processing then glides a shared level
 * towards the mode's target and scales every noise sample by factor and level. Once faded out in
 * Off, the generators return to their seeds.
 */
#include "dsp/vocal/AnalogNoiseFloor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/DspConventions.h"

namespace corvane::dsp {

namespace {

constexpr double kHighLevel = 0.0009660508789898141;  // -60.3 dBFS RMS
constexpr double kLowLevel = 0.00025118864315095795;  // -72 dBFS RMS
constexpr std::array<std::uint32_t, 2> kBuiltInSeeds{324508639u, 2654435769u};

}  // namespace

void AnalogNoiseFloor::prepare(double sampleRate) noexcept {
  sampleRate_ = sanitiseRate(sampleRate, 8000.0, 768000.0);
  const double rate = sampleRate_;
  const double twoPi = 2.0 * std::numbers::pi;
  highPassK_ = 1.0 - std::exp(-twoPi * std::min(0.45 * rate, 25.0) / rate);
  lowPassK_ = 1.0 - std::exp(-twoPi * std::min(0.45 * rate, 16000.0) / rate);
  rampStep_ = kHighLevel / std::max(0.012 * rate, 1.0);
  // Needs the two filter coefficients above, since it measures the noise after filtering.
  calibrate();
  reset();
}

void AnalogNoiseFloor::reset() noexcept {
  level_ = 0.0;
  clearChannels();
}

void AnalogNoiseFloor::clearChannels() noexcept {
  for (std::size_t c = 0; c < 2; ++c) {
    channels_[c] = {};
    // A zero state would stay zero through every shift and xor, leaving a constant instead of
    // noise, so zero selects the built-in seed.
    channels_[c].state = seeds_[c] != 0 ? seeds_[c] : kBuiltInSeeds[c];
  }
}

void AnalogNoiseFloor::setMode(int mode) noexcept { mode_ = static_cast<Mode>(std::clamp(mode, 0, 2)); }

double AnalogNoiseFloor::targetLevel() const noexcept {
  switch (mode_) {
    case Mode::High:
      return kHighLevel;
    case Mode::Low:
      return kLowLevel;
    case Mode::Off:
      break;
  }
  return 0.0;
}

double AnalogNoiseFloor::nextNoise(Channel& ch) const noexcept {
  std::uint32_t s = ch.state;
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  ch.state = s;
  // The upper 24 bits, 0 to 16777215, map to -1 up to just under 1; 8388608 gives exactly 0.
  const double white = double(s >> 8) * (1.0 / 8388608.0) - 1.0;  // 2^-23
  ch.pink0 = 0.99765 * ch.pink0 + 0.099046 * white;
  ch.pink1 = 0.963 * ch.pink1 + 0.2965164 * white;
  ch.pink2 = 0.57 * ch.pink2 + 1.0526913 * white;
  const double pink = ch.pink0 + ch.pink1 + ch.pink2 + 0.1848 * white;
  // Pink minus its part under 25 Hz, then low-passed at 16 kHz.
  ch.lowPart += (pink - ch.lowPart) * highPassK_;
  ch.output += (pink - ch.lowPart - ch.output) * lowPassK_;
  return ch.output;
}

void AnalogNoiseFloor::calibrate() noexcept {
  // About two seconds of noise: 96000 steps at 48 kHz, raised to 32768 at 8 kHz and capped at
  // 400000 for the highest rates.
  const long total = std::min(std::max(std::lround(2.0 * sampleRate_), 32768L), 400000L);
  const long skip = total / 4;
  clearChannels();
  for (std::size_t c = 0; c < 2; ++c) {
    double sum = 0.0;
    long measured = 0;
    for (long i = 0; i < total; ++i) {
      const double v = nextNoise(channels_[c]);
      // The first quarter is left out so that the filters' start from zero does not pull the
      // measured RMS down.
      if (i >= skip) {
        sum += v * v;
        ++measured;
      }
    }
    const double rms = measured > 0 ? std::sqrt(sum / double(measured)) : 0.0;
    calibration_[c] = rms > 1e-12 ? 1.0 / rms : 1.0;
  }
  // The measuring run advanced the generators; playback starts again from the seeds.
  clearChannels();
}

bool AnalogNoiseFloor::stepLevel() noexcept {
  level_ = stepToward(level_, targetLevel(), rampStep_);
  if (mode_ == Mode::Off && level_ == 0.0) {
    reset();
    return false;
  }
  return true;
}

void AnalogNoiseFloor::process(std::span<float> samples) noexcept { processChannels(samples, {}, false); }

void AnalogNoiseFloor::processLinked(std::span<float> left, std::span<float> right) noexcept {
  processChannels(left, right, true);
}

void AnalogNoiseFloor::processChannels(std::span<float> left, std::span<float> right, bool stereo) noexcept {
  if (mode_ == Mode::Off && level_ == 0.0) return;
  const std::size_t n = stereo ? std::min(left.size(), right.size()) : left.size();
  for (std::size_t i = 0; i < n; ++i) {
    // The level moves once per frame, not per channel, so both sides share one ramp. On false the
    // remaining samples stay as they are.
    if (!stepLevel()) return;
    // The input is passed on as it is: only the noise is added.
    left[i] = static_cast<float>(double(left[i]) + calibration_[0] * nextNoise(channels_[0]) * level_);
    if (stereo) right[i] = static_cast<float>(double(right[i]) + calibration_[1] * nextNoise(channels_[1]) * level_);
  }
}

}  // namespace corvane::dsp
