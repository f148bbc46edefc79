// The whole chain through the processor's own callback, measured from outside with libebur128.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "processor/PluginProcessor.h"
#include "tests/processor/ProcessorInternals.h"
#include "tests/support/TestSignals.h"

namespace {

// Drives the plugin processor with seeded pink noise and checks the level of what comes out. Each
// render builds a fresh processor, sets trim and ceiling, then passes the noise through
// processBlock in fixed blocks. Every output block goes both to a libebur128 meter and to a
// running sample maximum, and the test compares the two results with the ceiling.
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

/** Pink noise (Paul Kellett's economy filter over seeded white noise) scaled to a sample peak. */
std::vector<float> pinkNoise(std::size_t frames, std::uint32_t seed, double peak) {
  const auto white = corvane::test::whiteNoise(frames, 1.0, seed);
  std::vector<double> y(frames);
  double b0 = 0.0, b1 = 0.0, b2 = 0.0, largest = 0.0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double w = white[i];
    b0 = 0.99765 * b0 + w * 0.0990460;
    b1 = 0.96300 * b1 + w * 0.2965164;
    b2 = 0.57000 * b2 + w * 1.0526913;
    y[i] = b0 + b1 + b2 + w * 0.1848;
    largest = std::max(largest, std::abs(y[i]));
  }
  std::vector<float> out(frames);
  // The gain needs the largest magnitude of the whole run, hence a second pass: with a largest
  // value of 4 and a peak of 1, each sample is multiplied by 0.25.
  for (std::size_t i = 0; i < frames; ++i) out[i] = static_cast<float>(y[i] * peak / largest);
  return out;
}

struct Rendered {
  double truePeakDb = 0.0;
  double samplePeak = 0.0;
};

/** Pink noise peaking at 0 dBFS, 8 s stereo, through processBlock; the output's true peak by
    libebur128 and its largest sample. */
Rendered renderHotPink(float inputTrimDb, float ceilingDb) {
  CorvaneMelodrixAudioProcessor p;
  corvane::test::prepareStereo(p, kRate, kBlock);
  corvane::test::setParameter(p, "input_trim", inputTrimDb);
  corvane::test::setParameter(p, "output_ceiling", ceilingDb);

  // 384000 frames make exactly 750 blocks of 512, so the loop below leaves no partial block
  // unrendered.
  const auto frames = static_cast<std::size_t>(8.0 * kRate);
  const std::vector<std::vector<float>> input{pinkNoise(frames, 21, 1.0), pinkNoise(frames, 22, 1.0)};

  ebur128_state* meter = ebur128_init(2, static_cast<unsigned long>(kRate), EBUR128_MODE_TRUE_PEAK);
  Rendered result;
  juce::AudioBuffer<float> block(2, kBlock);
  juce::MidiBuffer midi;
  std::vector<float> interleaved(2 * kBlock);
  for (std::size_t start = 0; start + kBlock <= frames; start += kBlock) {
    // processBlock overwrites its buffer with the output, so both channels are refilled from the
    // input each time.
    for (int c = 0; c < 2; ++c) block.copyFrom(c, 0, input[static_cast<std::size_t>(c)].data() + start, kBlock);
    {
      const juce::ScopedLock lock(p.getCallbackLock());
      p.processBlock(block, midi);
    }
    for (int i = 0; i < kBlock; ++i)
      for (int c = 0; c < 2; ++c) {
        const float v = block.getSample(c, i);
        interleaved[static_cast<std::size_t>(2 * i + c)] = v;
        result.samplePeak = std::max(result.samplePeak, static_cast<double>(std::abs(v)));
      }
    // The count is in frames, not samples: 512 here for 1024 interleaved values.
    ebur128_add_frames_float(meter, interleaved.data(), kBlock);
  }
  double peak = 0.0;
  for (unsigned c = 0; c < 2; ++c) {
    double channelPeak = 0.0;
    ebur128_true_peak(meter, c, &channelPeak);
    peak = std::max(peak, channelPeak);
  }
  ebur128_destroy(&meter);
  // libebur128 reports a linear peak; the floor turns silence into -240 dB instead of minus
  // infinity.
  result.truePeakDb = 20.0 * std::log10(std::max(peak, 1e-12));
  return result;
}

class WholeChain : public ::testing::Test {
 protected:
  // As a fixture member it outlives every processor created in the test body.
  juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F(WholeChain, HotInputLeavesAtTheCeilingInTruePeakAndSamples) {
  struct Row {
    float ceilingDb;
    double allowedTruePeakDb;
  };
  for (const Row row : {Row{-1.0f, -0.9}, Row{-2.0f, -1.9}}) {
    const auto out = renderHotPink(12.0f, row.ceilingDb);
    EXPECT_LE(out.truePeakDb, row.allowedTruePeakDb) << "ceiling " << row.ceilingDb;
    // A ceiling of -1 dB is about 0.891 linear, and -2 dB about 0.794.
    EXPECT_LE(out.samplePeak, std::pow(10.0, row.ceilingDb / 20.0) + 1e-6) << "ceiling " << row.ceilingDb;
    // Protected, not muted: the limiter works close to its ceiling.
    EXPECT_GT(out.truePeakDb, row.ceilingDb - 3.0) << "ceiling " << row.ceilingDb;
  }
}

}  // namespace
