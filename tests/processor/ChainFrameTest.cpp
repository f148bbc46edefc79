#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

#include "tests/processor/ProcessorInternals.h"
#include "tests/support/AllocationTrap.h"

namespace {

using Processor = CorvaneMelodrixAudioProcessor;
using corvane::test::prepareStereo;
using corvane::test::setParameter;

class ChainFrameTest : public ::testing::Test {
 protected:
  juce::ScopedJuceInitialiser_GUI juce;
  juce::MidiBuffer midi;
};

void fillSine(juce::AudioBuffer<float>& buffer, int channel, double frequency, double rate, float amplitude,
              std::int64_t start = 0) {
  for (int i = 0; i < buffer.getNumSamples(); ++i)
    buffer.setSample(channel, i,
                     amplitude * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * frequency *
                                                             static_cast<double>(start + i) / rate)));
}

double rmsDbOf(const juce::AudioBuffer<float>& buffer) {
  double sum = 0.0;
  for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    for (int i = 0; i < buffer.getNumSamples(); ++i) sum += std::pow(static_cast<double>(buffer.getSample(ch, i)), 2.0);
  return 20.0 * std::log10(std::sqrt(sum / (buffer.getNumSamples() * buffer.getNumChannels())) + 1.0e-9);
}

TEST_F(ChainFrameTest, AnEmptyBlockIsOnlyCountedAndAThreeChannelBlockComesOutSilent) {
  Processor p;
  prepareStereo(p, 48000.0, 512);
  p.inputPeakDb.store(-10.0f);
  p.appliedShiftReadout.store(3.0f);

  juce::AudioBuffer<float> empty(2, 0);
  p.processBlock(empty, midi);
  EXPECT_EQ(p.processedBlockCount.load(), 1u);
  EXPECT_EQ(p.inputPeakDb.load(), -10.0f);
  EXPECT_EQ(p.analysisRingWritePosition.load(), 0u);

  juce::AudioBuffer<float> three(3, 256);
  for (int ch = 0; ch < 3; ++ch) fillSine(three, ch, 440.0, 48000.0, 0.5f);
  p.processBlock(three, midi);
  EXPECT_EQ(p.processedBlockCount.load(), 2u);
  for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(three.getMagnitude(ch, 0, 256), 0.0f);
  EXPECT_EQ(p.inputPeakDb.load(), -72.0f);
  EXPECT_EQ(p.outputPeakDb.load(), -72.0f);
  EXPECT_EQ(p.appliedShiftReadout.load(), 0.0f);
  EXPECT_EQ(p.analysisRingWritePosition.load(), 0u);
}

TEST_F(ChainFrameTest, DeadChannelsAndMonoInputsBecomeTwoEqualChannels) {
  // The input RMS is measured over both channels after the repair: a repaired side doubles the
  // energy of the block, an untouched one does not.
  const struct {
    const char* name;
    bool monoInput;
    float left, right;
    bool expectLeftCopied, expectRightCopied;
  } cases[] = {
      {"right dead", false, 0.5f, 0.0f, true, false},
      {"left dead", false, 0.0f, 0.5f, false, true},
      {"right just under the threshold", false, 0.5f, 0.00029f, true, false},
      {"both quiet", false, 0.00025f, 0.0001f, false, false},
      {"both live", false, 0.5f, 0.25f, false, false},
      {"mono input", true, 0.5f, 0.25f, true, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Processor p;
    if (row.monoInput) {
      p.setPlayConfigDetails(1, 2, 48000.0, 480);
      p.prepareToPlay(48000.0, 480);
    } else {
      prepareStereo(p, 48000.0, 480);
    }
    juce::AudioBuffer<float> block(2, 480);
    fillSine(block, 0, 1000.0, 48000.0, row.left);
    fillSine(block, 1, 700.0, 48000.0, row.right);
    juce::AudioBuffer<float> expected(block);
    if (row.expectLeftCopied) expected.copyFrom(1, 0, expected, 0, 0, 480);
    if (row.expectRightCopied) expected.copyFrom(0, 0, expected, 1, 0, 480);
    p.processBlock(block, midi);
    EXPECT_NEAR(p.inputRmsDb, rmsDbOf(expected), 1.0e-3);
  }
}

TEST_F(ChainFrameTest, InputTrimIsClampedAndRampsOverFifteenMilliseconds) {
  const struct {
    float trimDb;
    double expectedDb;
  } steady[] = {{0.0f, 0.0}, {-6.0f, -6.0}, {24.0f, 24.0}, {-24.0f, -24.0}};
  for (const auto& row : steady) {
    Processor p;
    setParameter(p, "input_trim", row.trimDb);
    prepareStereo(p, 48000.0, 480);
    juce::AudioBuffer<float> block(2, 480);
    block.clear();
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < 480; ++i) block.setSample(ch, i, 0.01f);
    p.processBlock(block, midi);
    EXPECT_NEAR(p.inputPeakDb.load(), -40.0 + row.expectedDb, 1.0e-3) << row.trimDb;
  }

  // Out of range from the host is not possible through the parameter, so the stored value is set
  // directly: +30 dB acts as +24.
  Processor p;
  prepareStereo(p, 48000.0, 48);
  p.parameterValues.pointer(ParameterId::inputTrim)->store(30.0f);
  juce::AudioBuffer<float> block(2, 48);
  std::vector<float> peaks;
  for (int b = 0; b < 30; ++b) {
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < 48; ++i) block.setSample(ch, i, 0.001f);
    p.processBlock(block, midi);
    peaks.push_back(p.inputPeakDb.load());
  }
  // 1 ms blocks: the ramp of 720 samples ends in the 15th block; halfway the gain is the mean of
  // 1 and 15.85.
  EXPECT_NEAR(peaks[14], -60.0 + 24.0, 1.0e-3);
  EXPECT_NEAR(peaks[29], -60.0 + 24.0, 1.0e-3);
  EXPECT_LT(peaks[13], -60.0 + 24.0 - 0.01);
  EXPECT_NEAR(peaks[6], 20.0 * std::log10(0.001 * (1.0 + (15.8489 - 1.0) * 336.0 / 720.0)), 0.01);
}

TEST_F(ChainFrameTest, MasterControlsReachTheProcessedBlock) {
  // The output gain, tone and dry/wet act after every stage that changes a steady tone here
  // (nothing else is switched on): a 30 Hz tone comes out changed by the output gain and the low
  // shelf's response there (+5.86 dB at 100, -5.47 dB at 0); at dry/wet 0 the block is the dry
  // reference, which neither the gain nor the tone touched.
  const struct {
    float lowShelf;
    float masterMix;
    float outputDb;
    double expectedDb;
  } cases[] = {{50.0f, 100.0f, 0.0f, 0.0},
               {100.0f, 100.0f, 0.0f, 5.86},
               {50.0f, 100.0f, -6.0f, -6.0},
               {0.0f, 100.0f, 3.0f, -2.47},
               {100.0f, 0.0f, -6.0f, 0.0}};
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << row.lowShelf << " " << row.masterMix << " " << row.outputDb);
    Processor p;
    setParameter(p, "low_shelf", row.lowShelf);
    setParameter(p, "master_mix", row.masterMix);
    setParameter(p, "output", row.outputDb);
    prepareStereo(p, 48000.0, 4800);
    juce::AudioBuffer<float> block(2, 4800);
    double inDb = 0.0;
    for (int b = 0; b < 10; ++b) {
      fillSine(block, 0, 30.0, 48000.0, 0.05f, b * 4800);
      fillSine(block, 1, 30.0, 48000.0, 0.05f, b * 4800);
      inDb = rmsDbOf(block);
      p.processBlock(block, midi);
    }
    EXPECT_NEAR(rmsDbOf(block) - inDb, row.expectedDb, 0.1);
  }
}

TEST_F(ChainFrameTest, OutputGainAutomationDoesNotStepAtBlockEdges) {
  // A steady input and a jump of `output` from -12 to +6 dB between two blocks: the gain ramps
  // across the next block from the previous one, so no sample moves by more than that block's
  // ramp step (at 64 samples too), and with the gain steady again every sample carries it exactly.
  for (const int blockSize : {64, 4096}) {
    SCOPED_TRACE(testing::Message() << "blocks of " << blockSize);
    Processor p;
    setParameter(p, "output", -12.0f);
    prepareStereo(p, 48000.0, blockSize);
    juce::AudioBuffer<float> block(2, blockSize);
    std::vector<float> out;
    const int before = 2 * 4096 / blockSize + 4;
    for (int b = 0; b < before + 3; ++b) {
      if (b == before) setParameter(p, "output", 6.0f);
      for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i) block.setSample(ch, i, 0.1f);
      p.processBlock(block, midi);
      // From two blocks before the step on, long after the output has settled at -12 dB.
      if (b >= before - 2)
        for (int i = 0; i < blockSize; ++i) out.push_back(block.getSample(0, i));
    }
    ASSERT_NEAR(out.front(), 0.1 * std::pow(10.0, -12.0 / 20.0), 1e-4);
    const double low = std::pow(10.0, -12.0 / 20.0), high = std::pow(10.0, 6.0 / 20.0);
    const double allowed = 0.1 * (high - low) / blockSize * 1.01;
    double largest = 0.0;
    for (std::size_t n = 1; n < out.size(); ++n) largest = std::max(largest, std::abs(double(out[n]) - out[n - 1]));
    EXPECT_LE(largest, allowed);
    EXPECT_GT(largest, 0.5 * allowed);  // the step does arrive, spread over the block
    EXPECT_NEAR(out.back(), 0.1 * high, 1e-4);
    EXPECT_EQ(out[out.size() - 1], out[out.size() - 2]);
  }
}

TEST_F(ChainFrameTest, LevelMatchBringsTheOutputBackToTheInputLevelAndIsGatedForQuietInput) {
  const struct {
    float inputDb;
    float outputGainDb;
    double expectedChangeDb;  // output level minus input level after two seconds
  } cases[] = {
      {-20.0f, -6.0f, 0.0}, {-20.0f, 6.0f, 0.0}, {-65.0f, -6.0f, -6.0},  // gated: the output gain stays
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << row.inputDb << " dB in, output " << row.outputGainDb);
    Processor p;
    setParameter(p, "output", row.outputGainDb);
    prepareStereo(p, 48000.0, 480);
    p.gainMatchEnabled.store(true);
    juce::AudioBuffer<float> block(2, 480);
    const float amplitude = std::pow(10.0f, row.inputDb / 20.0f) * std::sqrt(2.0f);
    double inDb = 0.0;
    for (int b = 0; b < 200; ++b) {
      fillSine(block, 0, 1000.0, 48000.0, amplitude, b * 480);
      fillSine(block, 1, 1000.0, 48000.0, amplitude, b * 480);
      inDb = rmsDbOf(block);
      p.processBlock(block, midi);
    }
    EXPECT_NEAR(rmsDbOf(block) - inDb, row.expectedChangeDb, 0.5);
  }
}

TEST_F(ChainFrameTest, MonitoringRampsTheLevelMatchBackToUnity) {
  Processor p;
  setParameter(p, "output", -6.0f);
  prepareStereo(p, 48000.0, 480);
  p.gainMatchEnabled.store(true);
  juce::AudioBuffer<float> block(2, 480);
  const auto run = [&](int blocks, bool bypassed) {
    for (int b = 0; b < blocks; ++b) {
      fillSine(block, 0, 1000.0, 48000.0, 0.1f, b * 480);
      fillSine(block, 1, 1000.0, 48000.0, 0.1f, b * 480);
      if (bypassed)
        p.processBlockBypassed(block, midi);
      else
        p.processBlock(block, midi);
    }
  };
  run(200, false);
  EXPECT_NEAR(p.levelMatchGain.getCurrentValue(), 2.0f, 0.1f);

  p.monitorOriginalRequested.store(true);
  run(100, false);  // one second into the 1.5 s ramp
  EXPECT_GT(p.levelMatchGain.getCurrentValue(), 1.01f);
  run(60, false);
  EXPECT_EQ(p.levelMatchGain.getCurrentValue(), 1.0f);
  EXPECT_FALSE(p.levelMatchGain.isSmoothing());

  p.monitorOriginalRequested.store(false);
  run(200, false);
  p.levelMatchGain.setCurrentAndTargetValue(2.0f);
  run(160, true);  // the host's bypass monitors the same way
  EXPECT_EQ(p.levelMatchGain.getCurrentValue(), 1.0f);
}

TEST_F(ChainFrameTest, TheBlockPublishesItsMetersRingAndWaveformColumns) {
  Processor p;
  prepareStereo(p, 48000.0, 1000);
  juce::AudioBuffer<float> block(2, 1000);
  fillSine(block, 0, 100.0, 48000.0, 0.5f);
  fillSine(block, 1, 300.0, 48000.0, 0.25f);
  p.processBlock(block, midi);

  // Everything is measured on the finished block.
  EXPECT_EQ(p.analysisRingWritePosition.load(), 1000u);
  float peak = 0.0f, lowest = 0.0f, highest = 0.0f;
  for (int i = 0; i < 1000; ++i) {
    const float l = block.getSample(0, i), r = block.getSample(1, i);
    const float mean = 0.5f * (l + r);
    EXPECT_FLOAT_EQ(p.analysisRing[static_cast<std::size_t>(i)].load(), mean);
    if (i < 200) {
      peak = std::max({peak, std::abs(l), std::abs(r)});
      lowest = i == 0 ? mean : std::min(lowest, mean);
      highest = i == 0 ? mean : std::max(highest, mean);
    }
  }
  EXPECT_EQ(p.waveformColumnIndex.load(), 5);
  EXPECT_FLOAT_EQ(p.waveformColumns.peak[0].load(), peak);
  EXPECT_FLOAT_EQ(p.waveformColumns.lowest[0].load(), lowest);
  EXPECT_FLOAT_EQ(p.waveformColumns.highest[0].load(), highest);
  EXPECT_NEAR(p.outputPeakDb.load(),
              20.0 * std::log10(std::max(block.getMagnitude(0, 0, 1000), block.getMagnitude(1, 0, 1000))), 1.0e-3);
  EXPECT_EQ(p.outputMeterDb.load(), p.outputMeter.valueDbFor(0));
  EXPECT_EQ(p.inputMeterDb.load(), p.inputMeter.valueDbFor(0));
  EXPECT_GT(p.inputMeterDb.load(), -10.0f);
}

TEST_F(ChainFrameTest, TheMonitoredInputWaitsForTheOversampledStudioChain) {
  // While monitoring, the block plays the trimmed input held back by the oversampler's latency
  // (which the dry reference waits for) and the protector's look-ahead: an impulse comes out
  // exactly the reported latency later, with or without oversampling.
  for (const int choice : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "oversample " << choice);
    Processor p;
    setParameter(p, "oversample", static_cast<float>(choice));
    prepareStereo(p, 48000.0, 256);
    p.monitorOriginalRequested.store(true);
    const int latency = p.getLatencySamples();
    const int oversamplerLatency = choice == 1 ? p.oversampler2xLatency : choice == 2 ? p.oversampler4xLatency : 0;
    ASSERT_EQ(latency, p.outputProtector.lookaheadSamples() + oversamplerLatency);
    std::vector<float> left, right;
    juce::AudioBuffer<float> block(2, 256);
    for (int b = 0; b < 4; ++b) {
      block.clear();
      if (b == 0) {
        block.setSample(0, 3, 0.5f);
        block.setSample(1, 5, -0.5f);
      }
      p.processBlock(block, midi);
      for (int i = 0; i < 256; ++i) {
        left.push_back(block.getSample(0, i));
        right.push_back(block.getSample(1, i));
      }
    }
    for (int n = 0; n < static_cast<int>(left.size()); ++n) {
      ASSERT_EQ(left[static_cast<std::size_t>(n)], n == 3 + latency ? 0.5f : 0.0f) << n;
      ASSERT_EQ(right[static_cast<std::size_t>(n)], n == 5 + latency ? -0.5f : 0.0f) << n;
    }
  }
}

TEST_F(ChainFrameTest, TheBlockAllocatesNothing) {
  for (const bool bypassed : {false, true}) {
    Processor p;
    setParameter(p, "oversample", 1.0f);
    prepareStereo(p, 48000.0, 512);
    p.gainMatchEnabled.store(true);
    juce::AudioBuffer<float> block(2, 512);
    fillSine(block, 0, 440.0, 48000.0, 0.3f);
    fillSine(block, 1, 660.0, 48000.0, 0.3f);
    p.processBlock(block, midi);  // first block outside the trap
    for (int b = 0; b < 4; ++b) {
      fillSine(block, 0, 440.0, 48000.0, 0.3f, b * 512);
      corvane::test::AllocationTrap trap;
      if (bypassed)
        p.processBlockBypassed(block, midi);
      else
        p.processBlock(block, midi);
      EXPECT_EQ(trap.count(), 0u);
    }
  }
}

}  // namespace
