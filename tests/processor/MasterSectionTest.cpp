// The master section as the chain runs it: the protected output measured by libebur128, the
// loudness target's measure-then-apply pass, the reference feed, the spectral match's switch and
// frozen export correction, the monitor's latency path, and no allocation on the audio path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "processor/PluginProcessor.h"
#include "tests/dsp/master/Ebur128Reference.h"
#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

using Channels = std::vector<std::vector<float>>;

/** Paul Kellett's economy pink-noise filter over seeded white noise, scaled to a sample peak. */
std::vector<float> pinkNoise(std::size_t frames, std::uint32_t seed, double peak) {
  const auto white = corvane::test::whiteNoise(frames, 1.0, seed);
  std::vector<float> out(frames);
  double b0 = 0.0, b1 = 0.0, b2 = 0.0, largest = 0.0;
  std::vector<double> y(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double w = white[i];
    b0 = 0.99765 * b0 + w * 0.0990460;
    b1 = 0.96300 * b1 + w * 0.2965164;
    b2 = 0.57000 * b2 + w * 1.0526913;
    y[i] = b0 + b1 + b2 + w * 0.1848;
    largest = std::max(largest, std::abs(y[i]));
  }
  for (std::size_t i = 0; i < frames; ++i) out[i] = static_cast<float>(y[i] * peak / largest);
  return out;
}

Channels stereoPink(double seconds, double peak) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  return {pinkNoise(frames, 11, peak), pinkNoise(frames, 12, peak)};
}

}  // namespace

/** Prepares the master section's stages and buffers the way preparation does, and runs the
    section's steps over a block in chain order with a context filled the way the chain frame
    fills it. The processor befriends this struct. */
struct MasterSectionTestAccess {
  using Processor = CorvaneMelodrixAudioProcessor;

  static void prepare(Processor& p, double rate, int blockSize, int channels) {
    p.currentSampleRate = rate;
    p.maxBlockSize = blockSize;
    p.masterBass.prepare(rate);
    p.spatialImager.prepare(rate, blockSize);
    p.sideHarmonicEnhancer.prepare(rate);
    p.spectralMatch.prepare(rate);
    p.selectiveWidener.prepare(rate);
    p.widthMatch.prepare(rate);
    p.glueStage.prepare(rate);
    p.analogCrosstalk.prepare(rate);
    p.analogNoiseFloor.prepare(rate);
    p.loudnessMatcher.prepare(rate);
    p.loudnessTarget.prepare(rate);
    p.outputProtector.prepare(rate);
    p.softClip.prepare(rate);
    p.bassAmp.prepare(rate);
    p.widthCorrection.prepare(rate);
    p.highEndTexture.prepare(rate);
    p.vocalSizing.prepare(rate);
    for (auto* buffer : {&p.preConditioningBuffer, &p.dryReferenceBuffer, &p.bypassShadowBuffer, &p.mixDryBuffer})
      buffer->setSize(channels, blockSize);
    p.hitMapGainDb.assign(static_cast<std::size_t>(blockSize), 0.0f);
    p.hitMapSegmentGainDb.assign(static_cast<std::size_t>(blockSize), 0.0f);
    p.referenceBuffer.setSize(2, static_cast<int>(rate * 12.0));
    p.referenceBuffer.clear();
    p.referenceFillPosition = 0;
    p.referenceBufferFull.store(false);
    p.premixEnergyGain.reset(rate, 0.015);
    p.premixEnergyGain.setCurrentAndTargetValue(1.0f);
    p.prepared.store(true);
  }

  /** The master section's settings and stages over the block, in chain order (master bass, width
      and glue, stereo stages, pre-mix energy and match, reference chain, spectral match and the
      output stages); the block is its own dry reference. */
  static void run(Processor& p, juce::AudioBuffer<float>& block, const Processor::RoutingSnapshot& snapshot,
                  bool monitoring) {
    Processor::BlockContext c;
    c.block = &block;
    c.numSamples = block.getNumSamples();
    c.numChannels = block.getNumChannels();
    c.snapshot = snapshot;
    c.monitoring = monitoring;
    for (int ch = 0; ch < c.numChannels; ++ch) p.dryReferenceBuffer.copyFrom(ch, 0, block, ch, 0, c.numSamples);
    p.applyMasterSettings(c);
    p.applyMatcherSettings(c);
    if (!monitoring) c.working = &block;
    if (c.working != nullptr) {
      p.runMasterBass(c);
      p.runWidthAndGlue(c);
      p.runStereoStages(c);
      p.runPremixEnergyAndMatch(c);
    }
    p.runReferenceAndSpectralMatch(c);
    p.runOutputStages(c);
  }
};

namespace {

/** A processor whose master section is prepared for one or two channels, driven block by block. */
class Rig {
 public:
  explicit Rig(int channels, bool nonRealtime = false) : processor(std::make_unique<CorvaneMelodrixAudioProcessor>()) {
    processor->setPlayConfigDetails(channels, channels, kRate, kBlock);
    processor->setNonRealtime(nonRealtime);
    MasterSectionTestAccess::prepare(*processor, kRate, kBlock, channels);
    buffer.setSize(channels, kBlock);
  }

  void set(const char* id, float plainValue) {
    auto* parameter = processor->parameterState.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
  }

  /** Processes the signal in place, in blocks of kBlock (the last one shorter). */
  void run(Channels& signal) {
    const std::size_t frames = signal.front().size();
    for (std::size_t start = 0; start < frames; start += kBlock) {
      const int n = static_cast<int>(std::min<std::size_t>(kBlock, frames - start));
      processOne(signal, start, n);
    }
  }

  /** One block of the signal at `start`, processed in place. */
  void processOne(Channels& signal, std::size_t start, int n) {
    const int channels = buffer.getNumChannels();
    buffer.setSize(channels, n, false, false, true);
    for (int ch = 0; ch < channels; ++ch)
      buffer.copyFrom(ch, 0, signal[static_cast<std::size_t>(ch)].data() + start, n);
    MasterSectionTestAccess::run(*processor, buffer, snapshot, monitoring);
    for (int ch = 0; ch < channels; ++ch)
      std::copy_n(buffer.getReadPointer(ch), n,
                  signal[static_cast<std::size_t>(ch)].begin() + static_cast<long>(start));
  }

  CorvaneMelodrixAudioProcessor& operator*() { return *processor; }
  CorvaneMelodrixAudioProcessor* operator->() { return processor.get(); }

  // The block's routing, as the frame reads it: the render monitor is on by default.
  CorvaneMelodrixAudioProcessor::RoutingSnapshot snapshot{.renderMonitor = true};
  bool monitoring = false;

 private:
  juce::ScopedJuceInitialiser_GUI juce;
  std::unique_ptr<CorvaneMelodrixAudioProcessor> processor;
  juce::AudioBuffer<float> buffer;
};

double largestSample(const Channels& signal) {
  double peak = 0.0;
  for (const auto& channel : signal)
    for (float v : channel) peak = std::max(peak, static_cast<double>(std::abs(v)));
  return peak;
}

double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

//==================================================================================================
// The protected output

struct CeilingCase {
  const char* name;
  int channels;
  bool renderMonitor;
  bool outputProtect;
  float outputCeiling;
  double expectedCeilingDbtp;  // NAN: nothing limits the output
};

class OutputCeilingTest : public ::testing::TestWithParam<CeilingCase> {};

TEST_P(OutputCeilingTest, PinkNoiseDrivenTwelveDecibelsOverFullScaleStaysUnderTheCeiling) {
  const CeilingCase& c = GetParam();
  Rig rig(c.channels);
  rig.snapshot.renderMonitor = c.renderMonitor;
  rig.snapshot.outputProtect = c.outputProtect;
  rig.set("output_ceiling", c.outputCeiling);

  // Pink noise peaking at 0 dBFS, raised by the +12 dB input trim before the section.
  Channels signal = stereoPink(8.0, dbToGain(12.0));
  signal.resize(static_cast<std::size_t>(c.channels));
  rig.run(signal);

  const double truePeak = corvane::test::measureEbur128(signal, kRate).truePeakDb;
  if (std::isnan(c.expectedCeilingDbtp)) {
    // Without protection the +12 dB trim reaches the output almost untouched.
    EXPECT_GT(truePeak, 3.0);
    return;
  }
  EXPECT_LE(truePeak, c.expectedCeilingDbtp + 0.1);
  // The limiter is working against the ceiling, not muting the output.
  EXPECT_GT(truePeak, c.expectedCeilingDbtp - 1.5);
  EXPECT_LE(largestSample(signal), dbToGain(c.expectedCeilingDbtp) * (1.0 + 1e-6));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputCeilingTest,
    ::testing::Values(CeilingCase{"default_settings", 2, true, false, -1.0f, -1.0},
                      CeilingCase{"default_settings_mono", 1, true, false, -1.0f, -1.0},
                      CeilingCase{"ceiling_minus_two", 2, true, false, -2.0f, -2.0},
                      CeilingCase{"render_monitor_caps_at_the_export_ceiling", 2, true, false, -0.5f, -1.0},
                      CeilingCase{"protection_switch_keeps_its_own_ceiling", 2, false, true, -0.5f, -0.5},
                      CeilingCase{"no_protection_no_limit", 2, false, false, -1.0f, NAN}),
    [](const ::testing::TestParamInfo<CeilingCase>& row) { return std::string(row.param.name); });

//==================================================================================================
// The loudness target: the export's measuring pass, then the render

TEST(MasterSectionLoudnessTest, MeasuredPassPlansTheTargetAndItsValidPlanSwitchesTheProtectorOn) {
  Rig rig(2);
  rig.snapshot.renderMonitor = false;
  rig.snapshot.outputProtect = false;
  rig.set("loudness_target_enable", 1.0f);
  rig.set("loudness_target_lufs", -12.0f);

  const Channels source = stereoPink(10.0, 0.5);
  const double sourceLufs = corvane::test::measureEbur128(source, kRate).integratedLufs;

  // The export's measuring pass: the chain measures the block and leaves the target's gain alone.
  rig->loudnessTarget.clearMeasurement();
  ASSERT_TRUE(rig->loudnessTarget.beginAnalysis());
  rig->loudnessMeasuring = true;
  Channels measured = source;
  rig.run(measured);
  rig->loudnessMeasuring = false;
  ASSERT_TRUE(rig->loudnessTarget.finishAnalysis());
  EXPECT_NEAR(rig->loudnessTarget.currentGain(), 1.0, 1e-9);
  // As the export does before its render: the plan's readouts are published at once.
  rig->loudnessTargetReadouts.valid.store(rig->loudnessTarget.currentPlan().valid);

  Channels rendered = source;
  rig.run(rendered);
  EXPECT_TRUE(rig->loudnessTargetReadouts.valid.load());
  EXPECT_FLOAT_EQ(rig->loudnessTargetReadouts.targetLufs.load(), -12.0f);
  const auto figures = corvane::test::measureEbur128(rendered, kRate);
  // The plan raises the source toward -12 LUFS; the protector, on because of the valid plan, holds
  // the raised peaks under the -1 dBTP ceiling although the protection switch is off.
  EXPECT_GT(figures.integratedLufs, sourceLufs + 1.0);
  EXPECT_LE(figures.truePeakDb, -1.0 + 0.1);
}

//==================================================================================================
// The reference feed

struct FeedCase {
  const char* name;
  int channels;
  float depth;
  bool monitoring;
  bool collects;
};

class ReferenceFeedTest : public ::testing::TestWithParam<FeedCase> {};

TEST_P(ReferenceFeedTest, TwelveSecondsOfStereoOutputAreHandedToTheAnalysisOnce) {
  const FeedCase& c = GetParam();
  Rig rig(c.channels, true);
  rig.set("reference_enable", 1.0f);
  rig.set("reference_depth", c.depth);
  rig.monitoring = c.monitoring;

  // Twelve seconds at 48 kHz are 1125 blocks of 512 exactly.
  const int blocksToFill = static_cast<int>(std::floor(12.0 * kRate)) / kBlock;
  Channels signal = stereoPink(static_cast<double>(blocksToFill * kBlock) / kRate, 0.3);
  signal.resize(static_cast<std::size_t>(c.channels));
  for (int b = 0; b < blocksToFill - 1; ++b) rig.processOne(signal, static_cast<std::size_t>(b * kBlock), kBlock);
  EXPECT_EQ(rig->referenceAnalysisCount.load(), 0u);
  EXPECT_FALSE(rig->referenceBufferFull.load());
  EXPECT_EQ(rig->referenceFillPosition, c.collects ? (blocksToFill - 1) * kBlock : 0);

  rig.processOne(signal, static_cast<std::size_t>((blocksToFill - 1) * kBlock), kBlock);
  // The block that fills the buffer hands it over: measured at once on this rendering thread (the
  // count rises and the collection starts again), or left full for the analysis to take.
  const bool handedOver = rig->referenceAnalysisCount.load() == 1 ||
                          (rig->referenceBufferFull.load() && rig->referenceFillPosition == blocksToFill * kBlock);
  EXPECT_EQ(handedOver, c.collects);
  if (!c.collects) {
    EXPECT_EQ(rig->referenceAnalysisCount.load(), 0u);
    EXPECT_EQ(rig->referenceFillPosition, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReferenceFeedTest,
                         ::testing::Values(FeedCase{"stereo", 2, 50.0f, false, true},
                                           FeedCase{"mono_never", 1, 50.0f, false, false},
                                           FeedCase{"depth_zero_collects_nothing", 2, 0.0f, false, false},
                                           FeedCase{"monitor_output_is_not_collected", 2, 50.0f, true, false}),
                         [](const ::testing::TestParamInfo<FeedCase>& row) { return std::string(row.param.name); });

//==================================================================================================
// The spectral match

void fillReport(CorvaneMelodrixAudioProcessor& p) {
  p.spectralMatchReport.frozenForRender.store(true);
  p.spectralMatchReport.correctionClamped.store(true);
  p.spectralMatchReport.clampedBands.store(3);
  p.spectralMatchReport.largestCorrectionDb.store(2.5f);
}

bool reportIsClear(const CorvaneMelodrixAudioProcessor& p) {
  return !p.spectralMatchReport.frozenForRender.load() && !p.spectralMatchReport.correctionClamped.load() &&
         p.spectralMatchReport.clampedBands.load() == 0 && p.spectralMatchReport.largestCorrectionDb.load() == 0.0f;
}

TEST(MasterSectionSpectralMatchTest, EachToggleClearsTheReportOnceAndHoldingTheSwitchKeepsIt) {
  Rig rig(2);
  Channels signal = stereoPink(0.5, 0.2);
  const std::size_t blocks = signal.front().size() / kBlock;
  std::size_t next = 0;
  auto oneBlock = [&] { rig.processOne(signal, (next++ % blocks) * kBlock, kBlock); };

  // Each row: the switch for the next block, and whether that block clears the report.
  const struct {
    float value;
    bool clears;
  } steps[] = {{0.0f, false}, {1.0f, true}, {1.0f, false}, {1.0f, false}, {0.0f, true}, {0.0f, false}, {1.0f, true}};
  for (const auto& step : steps) {
    fillReport(*rig);
    rig.set("spectral_match_enable", step.value);
    oneBlock();
    EXPECT_EQ(reportIsClear(*rig), step.clears) << "switch " << step.value;
  }
}

TEST(MasterSectionSpectralMatchTest, FrozenExportCorrectionKeepsTheExportsSettingsAndReachesTheOutput) {
  // A quiet 1 kHz tone, far from every ceiling, so only the correction changes its level.
  const auto tone = corvane::test::sine(1000.0, kRate, static_cast<std::size_t>(2.0 * kRate), 0.03);
  auto render = [&](bool frozen) {
    Rig rig(2);
    rig.set("spectral_match_enable", frozen ? 1.0f : 0.0f);
    if (frozen) {
      // What the export does before its final render.
      rig->spectralMatch.reset();
      std::array<double, corvane::dsp::kBandCount> gains{};
      gains.fill(6.0);
      rig->spectralMatch.restoreFrozenCorrectionForRender(gains);
      rig->spectralMatchFrozen = true;
      rig->spectralMatchEnabledLast = true;
      corvane::dsp::ReferenceMatchStage::Settings settings;
      settings.enabled = true;
      rig->spectralMatch.setSettings(settings);
    }
    Channels signal{tone, tone};
    rig.run(signal);
    if (frozen) {
      EXPECT_TRUE(rig->spectralMatch.isFrozen());
      EXPECT_TRUE(rig->spectralMatch.settings().enabled);
    }
    const std::vector<float> tail(signal[0].end() - static_cast<long>(kRate / 2), signal[0].end());
    return corvane::test::rms(tail);
  };
  const double plain = render(false);
  const double corrected = render(true);
  ASSERT_GT(plain, 0.0);
  EXPECT_GT(20.0 * std::log10(corrected / plain), 3.0);
}

TEST(MasterSectionSpectralMatchTest, SwitchChangesWhileFrozenNeitherResetNorClearTheReport) {
  Rig rig(2);
  std::array<double, corvane::dsp::kBandCount> gains{};
  gains.fill(2.0);
  rig->spectralMatch.restoreFrozenCorrectionForRender(gains);
  rig->spectralMatchFrozen = true;
  rig->spectralMatchEnabledLast = false;
  fillReport(*rig);
  rig.set("spectral_match_enable", 1.0f);
  Channels signal = stereoPink(0.1, 0.2);
  rig.run(signal);
  EXPECT_TRUE(rig->spectralMatch.isFrozen());
  EXPECT_FALSE(reportIsClear(*rig));
}

//==================================================================================================
// The monitor path

TEST(MasterSectionMonitorTest, MonitoredInputIsDelayedByTheProtectorsLookahead) {
  Rig rig(2);
  rig.monitoring = true;
  const int lookahead = rig->outputProtector.lookaheadSamples();
  ASSERT_GT(lookahead, 0);
  ASSERT_LT(lookahead + 100, 2 * kBlock);

  Channels signal{std::vector<float>(4 * kBlock, 0.0f), std::vector<float>(4 * kBlock, 0.0f)};
  signal[0][2 * kBlock + 100] = signal[1][2 * kBlock + 100] = 0.25f;
  rig.run(signal);
  for (const auto& channel : signal) {
    const auto peak =
        std::max_element(channel.begin(), channel.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
    EXPECT_EQ(peak - channel.begin(), 2 * kBlock + 100 + lookahead);
    EXPECT_NEAR(*peak, 0.25f, 1e-6f);
  }
}

//==================================================================================================
// Real-time safety

TEST(MasterSectionRealtimeTest, EveryMasterStageOnAllocatesNothingAcrossTheReferenceHandOver) {
  Rig rig(2);
  const std::pair<const char*, float> settings[] = {
      {"spatial_detect", 1.0f},        {"spatial_auto", 50.0f},          {"spatial_depth", 40.0f},
      {"width_enable", 1.0f},          {"width_amount", 60.0f},          {"glue_enable", 1.0f},
      {"glue_amount", 60.0f},          {"reference_enable", 1.0f},       {"reference_depth", 60.0f},
      {"spectral_match_enable", 1.0f}, {"loudness_target_enable", 1.0f}, {"premix_energy", 1.5f}};
  for (const auto& [id, value] : settings) rig.set(id, value);
  rig.snapshot.premixEnabled = true;
  rig.snapshot.spatialEnabled = true;
  rig.snapshot.sideHarmonicsMode = 2;
  rig.snapshot.outputProtect = true;
  rig.snapshot.classicOn = true;
  rig.snapshot.classicCircuit = 2;
  rig->updateStudioChainTargets(rig.snapshot);

  // Just over twelve seconds, so the reference buffer fills and is handed over; the second half
  // runs with a file-derived mastering profile, so the master bass takes its hit-map form.
  Channels signal = stereoPink(12.2, 0.5);
  rig.processOne(signal, 0, kBlock);  // warm-up
  std::size_t allocations = 0;
  for (std::size_t start = kBlock; start + kBlock <= signal.front().size(); start += kBlock) {
    if (start >= signal.front().size() / 2 && !rig.snapshot.masteringProfileApplied) {
      rig.snapshot.masteringProfileApplied = true;
      rig.snapshot.profileFromFile = true;
      rig->hitMapSampleCount = kBlock;
      rig->updateStudioChainTargets(rig.snapshot);
    }
    corvane::test::AllocationTrap trap;
    rig.processOne(signal, start, kBlock);
    allocations += trap.count();
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_GE(rig->referenceAnalysisCount.load() + (rig->referenceBufferFull.load() ? 1u : 0u), 1u);
  for (const auto& channel : signal)
    for (float v : channel) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
