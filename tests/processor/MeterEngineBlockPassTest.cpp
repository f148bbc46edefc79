// The meter engine's block pass (both channels' weighting sections as the lanes of one vector over
// a chunk, the plain recursion first and the guarded one only when a value left its bounds)
// against the per-sample loop it replaced, frozen here over the engine's own coefficients. The
// arithmetic is the same step for step, so every reading must agree to the bit: the averages fall
// to their floors (1e-20) and the silent reading (1e-12) at the same sample, and bursts far over
// full scale drive the sections into their clamps in both.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "processor/PluginProcessor.h"
#include "tests/support/BlockPassCases.h"
#include "tests/support/TestSignals.h"

namespace {

using MeterEngine = CorvaneMelodrixAudioProcessor::MeterEngine;

/** The per-sample loop and the readings as they were, on copies of a prepared engine's sections. */
struct PerSampleMeter {
  std::array<MeterEngine::Section, 2> shelf, highPass;
  double rmsCoefficient, momentaryCoefficient, shortTermCoefficient;
  corvane::dsp::TruePeakDetector truePeakDetector;
  double rms = 0.0, momentary = 0.0, shortTerm = 0.0, blockPeak = 0.0, blockTruePeak = 0.0;

  PerSampleMeter(const MeterEngine& engine, double rate)
      : shelf{engine.shelf(0), engine.shelf(1)},
        highPass{engine.highPass(0), engine.highPass(1)},
        rmsCoefficient(engine.rmsCoefficient()),
        momentaryCoefficient(engine.momentaryCoefficient()),
        shortTermCoefficient(engine.shortTermCoefficient()) {
    (void)truePeakDetector.prepare(rate, 2);
  }

  static double step(MeterEngine::Section& s, double x) {
    const double y = s.b0 * x + s.z1;
    const double nextZ1 = s.b1 * x - s.a1 * y + s.z2;
    const double nextZ2 = s.b2 * x - s.a2 * y;
    if (!std::isfinite(y) || !std::isfinite(nextZ1) || !std::isfinite(nextZ2)) {
      s.z1 = s.z2 = 0.0;
      return 0.0;
    }
    s.z1 = std::clamp(nextZ1, -1.0e6, 1.0e6);
    s.z2 = std::clamp(nextZ2, -1.0e6, 1.0e6);
    return std::clamp(y, -1.0e6, 1.0e6);
  }

  void processBlock(const juce::AudioBuffer<float>& buffer, int numSamples) {
    const int channels = std::min(buffer.getNumChannels(), 2);
    const int n = std::min(buffer.getNumSamples(), numSamples);
    const float* const* data = buffer.getArrayOfReadPointers();
    truePeakDetector.resetLevels();
    truePeakDetector.process(data, channels, n);
    const double rawWeight = 1.0 / channels;
    double samplePeak = 0.0;
    for (int i = 0; i < n; ++i) {
      double raw = 0.0, weighted = 0.0;
      for (int ch = 0; ch < channels; ++ch) {
        const double sample = static_cast<double>(data[ch][i]);
        const double x = std::isfinite(sample) ? sample : 0.0;
        const double k = step(highPass[ch], step(shelf[ch], x));
        raw += x * x;
        weighted += k * k;
        samplePeak = std::max(samplePeak, std::abs(x));
      }
      rms += (raw * rawWeight - rms) * rmsCoefficient;
      momentary += (weighted - momentary) * momentaryCoefficient;
      shortTerm += (weighted - shortTerm) * shortTermCoefficient;
      if (rms < 1.0e-20) rms = 0.0;
      if (momentary < 1.0e-20) momentary = 0.0;
      if (shortTerm < 1.0e-20) shortTerm = 0.0;
    }
    blockPeak = samplePeak;
    blockTruePeak = truePeakDetector.levels().truePeak;
  }

  static float meanSquareToDb(double meanSquare) {
    if (!(meanSquare > 1.0e-12)) return MeterEngine::kFloorDb;
    return static_cast<float>(std::clamp(10.0 * std::log10(meanSquare), -72.0, 12.0));
  }

  [[nodiscard]] float valueDbFor(int type) const {
    switch (type) {
      case MeterEngine::rms:
      case MeterEngine::k14:
      case MeterEngine::k20:
        return meanSquareToDb(rms);
      case MeterEngine::lufsMomentary:
      case MeterEngine::lufsShortTerm: {
        const double meanSquare = type == MeterEngine::lufsMomentary ? momentary : shortTerm;
        if (!(meanSquare > 1.0e-12)) return MeterEngine::kFloorDb;
        const double level = 10.0 * std::log10(meanSquare);
        if (level < -72.0) return MeterEngine::kFloorDb;
        return static_cast<float>(std::clamp(std::min(level, 12.0) - 0.691, -72.0, 12.0));
      }
      case MeterEngine::truePeak:
        return meanSquareToDb(blockTruePeak * blockTruePeak);
      default:
        return meanSquareToDb(blockPeak * blockPeak);
    }
  }
};

/** Noise under a swept sine, bursts far over full scale (the sections clamp) and a non-finite
    sample now and then. */
std::vector<float> meterSignal(double rate, std::size_t frames, std::uint32_t seed) {
  auto x = corvane::test::whiteNoise(frames, 0.2, seed);
  double phase = 0.0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    phase += 2.0 * 3.141592653589793 * std::min(60.0 * std::pow(200.0, std::fmod(t, 0.5) * 2.0), 0.45 * rate) / rate;
    x[i] += static_cast<float>(0.5 * std::sin(phase));
    if (i % 5003 == 700) x[i] = seed % 2 == 0 ? 3.0e7f : -2.0e9f;
    if (i % 6007 == 100) x[i] = std::numeric_limits<float>::quiet_NaN();
  }
  return x;
}

void expectSameReadings(const MeterEngine& engine, const PerSampleMeter& reference) {
  for (int type = 0; type <= MeterEngine::truePeak; ++type)
    ASSERT_EQ(engine.valueDbFor(type), reference.valueDbFor(type)) << "meter type " << type;
  for (int ch = 0; ch < 2; ++ch) {
    ASSERT_EQ(engine.shelf(ch).z1, reference.shelf[ch].z1) << "channel " << ch;
    ASSERT_EQ(engine.shelf(ch).z2, reference.shelf[ch].z2) << "channel " << ch;
    ASSERT_EQ(engine.highPass(ch).z1, reference.highPass[ch].z1) << "channel " << ch;
    ASSERT_EQ(engine.highPass(ch).z2, reference.highPass[ch].z2) << "channel " << ch;
  }
}

/** The engine and the frozen loop over the same planes, compared after every block; returns the
    engine's last readings. */
MeterEngine runSideBySide(double rate, std::size_t block, bool stereo, const std::vector<std::vector<float>>& signal) {
  const auto frames = static_cast<int>(signal[0].size());
  MeterEngine engine;
  engine.prepare(rate);
  PerSampleMeter reference(engine, rate);
  const int blockFrames = static_cast<int>(block);
  for (int start = 0, index = 0; start < frames; start += blockFrames, ++index) {
    const int n = std::min(blockFrames, frames - start);
    // A stereo run hands over a mono block now and then (the second channel's sections must wait
    // untouched) and a buffer longer than the frames asked for.
    const int channels = stereo && index % 5 != 3 ? 2 : 1;
    float* planes[2] = {const_cast<float*>(signal[0].data()) + start, const_cast<float*>(signal[1].data()) + start};
    const int length = index % 4 == 2 && start + n + 3 <= frames ? n + 3 : n;
    const juce::AudioBuffer<float> buffer(planes, channels, length);
    engine.processBlock(buffer, n);
    reference.processBlock(buffer, n);
    expectSameReadings(engine, reference);
    if (testing::Test::HasFatalFailure()) break;
  }
  return engine;
}

TEST(MeterEngineBlockPass, ReadsTheBitsOfThePerSampleLoopThroughClampsAndLayoutChanges) {
  corvane::test::forEachRateBlockAndLayout([](double rate, std::size_t block, bool stereo) {
    const auto frames = static_cast<std::size_t>(rate * 1.2);
    (void)runSideBySide(rate, block, stereo, {meterSignal(rate, frames, 2), meterSignal(rate, frames, 7)});
  });
}

TEST(MeterEngineBlockPass, AveragesReachTheirFloorsAtTheSameSampleAsThePerSampleLoop) {
  // Faint noise fading into silence: the readings cross the silent mean square (1e-12) and the
  // averages their floor (1e-20) while being compared block by block.
  for (const double rate : {44100.0, 48000.0})
    for (const std::size_t block : {std::size_t{1}, std::size_t{17}, std::size_t{512}})
      for (const bool stereo : {false, true}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << block << (stereo ? " stereo" : " mono"));
        const auto frames = static_cast<std::size_t>(rate * 4.0);
        std::vector<std::vector<float>> signal{corvane::test::whiteNoise(frames, 1e-5, 4),
                                               corvane::test::whiteNoise(frames, 1e-5, 9)};
        for (auto& x : signal)
          for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            x[i] = t < 0.5 ? x[i] : static_cast<float>(x[i] * std::pow(1e-4, (t - 0.5) * 2.0));
          }
        const MeterEngine engine = runSideBySide(rate, block, stereo, signal);
        EXPECT_EQ(engine.valueDbFor(MeterEngine::rms), MeterEngine::kFloorDb);
        EXPECT_EQ(engine.valueDbFor(MeterEngine::lufsMomentary), MeterEngine::kFloorDb);
      }
}

}  // namespace
