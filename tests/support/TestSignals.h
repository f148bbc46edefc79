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

/** RMS of a block, in double. */
inline double rms(const std::vector<float>& x) {
  if (x.empty()) return 0.0;
  double sum = 0.0;
  for (float v : x) sum += double(v) * double(v);
  return std::sqrt(sum / static_cast<double>(x.size()));
}

}  // namespace corvane::test
