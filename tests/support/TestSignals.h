#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace corvane::test {

/** amplitude·sin(2π·f·n/rate + phase) for n = 0 … frames-1, computed in double. */
inline std::vector<float> sine(double frequencyHz, double sampleRate, std::size_t frames, double amplitude = 0.5,
                               double phase = 0.0) {
  std::vector<float> out(frames);
  for (std::size_t n = 0; n < frames; ++n)
    out[n] = static_cast<float>(
        amplitude * std::sin(2.0 * std::numbers::pi * frequencyHz * static_cast<double>(n) / sampleRate + phase));
  return out;
}

/** Uniform white noise in [-amplitude, amplitude) from a fixed seed, so failures reproduce. */
inline std::vector<float> whiteNoise(std::size_t frames, double amplitude, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-amplitude, amplitude);
  std::vector<float> out(frames);
  for (auto& x : out) x = static_cast<float>(dist(rng));
  return out;
}

/** A sung tone gliding around 220 Hz with sibilant noise bursts and pauses between phrases, at
    `level` (linear), from a fixed seed: material on which level detectors, gates and saturators
    all move. */
inline std::vector<float> sibilantVoice(double rate, std::size_t frames, double level, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  std::vector<float> x(frames);
  double phase = 0.0, previous = 0.0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    phase += 2.0 * std::numbers::pi * (220.0 + 30.0 * std::sin(2.0 * t)) / rate;
    const double white = noise(rng);
    const double hiss = (white - previous) * (std::fmod(t, 0.4) < 0.12 ? 0.5 : 0.02);  // differentiated: bright
    previous = white;
    const double voice = std::fmod(t, 1.1) < 0.9 ? 0.4 * std::sin(phase) + 0.1 * std::sin(3.0 * phase) : 0.0;
    x[i] = static_cast<float>(level * (voice + hiss));
  }
  return x;
}

/** RMS of a block, in double. */
inline double rms(const std::vector<float>& x) {
  if (x.empty()) return 0.0;
  double sum = 0.0;
  for (float v : x) sum += double(v) * double(v);
  return std::sqrt(sum / static_cast<double>(x.size()));
}

}  // namespace corvane::test
