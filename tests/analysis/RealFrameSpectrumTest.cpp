#include "analysis/RealFrameSpectrum.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using corvane::analysis::RealFrameSpectrum;

/** What the framework's transform gives for the same frame: the known answer, to the bit. */
std::vector<float> frameworkMagnitudes(const std::vector<float>& x, const juce::dsp::FFT& fft) {
  std::vector<float> data(2 * x.size(), 0.0f);
  std::copy(x.begin(), x.end(), data.begin());
  fft.performFrequencyOnlyForwardTransform(data.data(), true);
  data.resize(x.size() / 2 + 1);
  return data;
}

std::vector<float> frame(std::size_t n, int kind, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(n);
    switch (kind) {
      case 0:  // white noise at a large level
        x[i] = 1000.0f * noise(rng);
        break;
      case 1:  // a Hann-windowed tone between bins with a little noise, as the corpus pass sees it
        x[i] = static_cast<float>((0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t)) *
                                  (0.7 * std::sin(2.0 * std::numbers::pi * 37.3 * t * 16.0) + 1e-3 * noise(rng)));
        break;
      case 2:  // an impulse and silence
        x[i] = i == n / 3 ? 1.0f : 0.0f;
        break;
      default:  // a constant: everything in bin 0
        x[i] = 0.25f;
        break;
    }
  }
  return x;
}

TEST(RealFrameSpectrum, EqualsTheFrameworksFrequencyOnlyTransformBitForBitOnEveryPath) {
  for (const auto level : {corvane::dsp::SimdLevel::baseline, corvane::dsp::simdLevel()})
    for (const int order : {4, 6, 8, 10, 12, 14}) {
      RealFrameSpectrum spectrum(order, level);
      const std::size_t n = spectrum.size();
      ASSERT_EQ(n, std::size_t{1} << order);
      for (int kind = 0; kind < 4; ++kind) {
        const auto x = frame(n, kind, static_cast<std::uint32_t>(order * 10 + kind));
        std::vector<float> ours(n / 2 + 1, -1.0f);
        spectrum.process(x.data(), ours.data());
        const auto theirs = frameworkMagnitudes(x, juce::dsp::FFT(order));
        for (std::size_t k = 0; k <= n / 2; ++k)
          ASSERT_EQ(std::bit_cast<std::uint32_t>(ours[k]), std::bit_cast<std::uint32_t>(theirs[k]))
              << "level " << static_cast<int>(level) << " order " << order << " kind " << kind << " bin " << k << ": "
              << ours[k] << " vs " << theirs[k];
      }
    }
}

/** The magnitudes are computed without the C library's hypotf; over finite values of every
    magnitude and ratio (random bit patterns included) they must still be its floats. */
TEST(RealFrameSpectrum, MagnitudesAreTheCLibrarysForEveryFinitePair) {
  RealFrameSpectrum wide(4), portable(4, corvane::dsp::SimdLevel::baseline);
  const juce::dsp::FFT fft(4);
  std::mt19937_64 rng(77);
  std::uniform_real_distribution<double> exponent(-44.0, 37.0), unit(-1.0, 1.0);
  std::vector<float> x(16), magnitudes(9), portableMagnitudes(9);
  int checked = 0;
  for (int trial = 0; trial < 200000; ++trial) {
    // Two impulses mix real and imaginary parts: bin k holds a + b·e^(-2πik·3/16), so the
    // magnitudes cover every ratio of the two parts.
    std::fill(x.begin(), x.end(), 0.0f);
    const auto draw = [&] {
      if (trial % 3 == 0) {
        float v;
        const auto bits = static_cast<std::uint32_t>(rng());
        std::memcpy(&v, &bits, sizeof v);
        return std::isfinite(v) && std::abs(v) < 1e36f ? v : 1.0f;
      }
      return static_cast<float>(unit(rng) * std::pow(10.0, exponent(rng)));
    };
    x[0] = draw();
    x[3] = draw();
    wide.process(x.data(), magnitudes.data());
    portable.process(x.data(), portableMagnitudes.data());
    const auto theirs = frameworkMagnitudes(x, fft);
    for (std::size_t k = 0; k < magnitudes.size(); ++k, ++checked) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(magnitudes[k]), std::bit_cast<std::uint32_t>(theirs[k]))
          << x[0] << " " << x[3] << " bin " << k;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(portableMagnitudes[k]), std::bit_cast<std::uint32_t>(theirs[k]))
          << x[0] << " " << x[3] << " bin " << k;
    }
  }
  EXPECT_EQ(checked, 200000 * 9);
}

TEST(RealFrameSpectrum, ReadsAToneInItsBinAndRefusesOtherSizes) {
  RealFrameSpectrum spectrum(12);
  std::vector<float> x(4096), magnitudes(2049);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<float>(std::cos(2.0 * std::numbers::pi * 100.0 * static_cast<double>(i) / 4096.0));
  spectrum.process(x.data(), magnitudes.data());
  EXPECT_NEAR(magnitudes[100], 2048.0f, 0.01f);  // N/2 for a unit cosine on a bin
  EXPECT_LT(magnitudes[99], 0.01f);
  EXPECT_LT(magnitudes[0], 0.01f);
  EXPECT_THROW(RealFrameSpectrum(11), std::invalid_argument);
  EXPECT_THROW(RealFrameSpectrum(2), std::invalid_argument);
}

}  // namespace
