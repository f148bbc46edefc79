#include "analysis/CorpusMeasurement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "dsp/DspConventions.h"
#include "tests/support/TestSignals.h"

namespace corvane::analysis {
namespace {

constexpr double kRate = 48000.0;

juce::AudioBuffer<float> stereo(const std::vector<float>& left, const std::vector<float>& right) {
  juce::AudioBuffer<float> buffer(2, static_cast<int>(left.size()));
  for (std::size_t i = 0; i < left.size(); ++i) {
    buffer.setSample(0, static_cast<int>(i), left[i]);
    buffer.setSample(1, static_cast<int>(i), right[i]);
  }
  return buffer;
}

juce::AudioBuffer<float> silence(int frames) {
  juce::AudioBuffer<float> buffer(2, frames);
  buffer.clear();
  return buffer;
}

/** Every member except `mastering` still at the initial record's value. */
void expectUnmeasured(const CorpusTrackDescriptor& d) {
  const CorpusTrackDescriptor initial;
  EXPECT_EQ(d.bandSharePercent, initial.bandSharePercent);
  EXPECT_EQ(d.bandSideSharePercent, initial.bandSideSharePercent);
  EXPECT_EQ(d.lowEndHarmonicRatio, initial.lowEndHarmonicRatio);
  const auto features = chartFeatures(d);
  for (double v : features) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(d.bandwidthEdgeHz, 0.0);
  EXPECT_FALSE(d.fullBandwidth);
  EXPECT_EQ(d.harshness, 0.0);
  EXPECT_EQ(d.airToPresenceDb, 0.0);
  EXPECT_EQ(d.hitRatePerSecond, 0.0);
  EXPECT_EQ(d.voicedFraction, 0.0);
  EXPECT_EQ(d.lowBandBalance, 1.0);
  EXPECT_EQ(d.confidence, 0.0);
}

TEST(CorpusMeasurement, EntryChecksRefuseMonoAndRatesThatAreNotPositive) {
  const juce::AudioBuffer<float> mono = [] {
    juce::AudioBuffer<float> b(1, 8192);
    b.clear();
    return b;
  }();
  const juce::AudioBuffer<float> pair = silence(8192);
  for (const auto& [buffer, rate] : {std::pair{&mono, kRate}, std::pair{&pair, 0.0}, std::pair{&pair, -1.0},
                                     std::pair{&pair, std::numeric_limits<double>::quiet_NaN()}}) {
    const auto d = measureCorpusDescriptor(*buffer, rate);
    EXPECT_FALSE(d.valid);
    EXPECT_FALSE(d.mastering.valid);
    EXPECT_EQ(d.mastering.durationSeconds, 0.0);
    expectUnmeasured(d);
  }
}

TEST(CorpusMeasurement, BelowOneFrameOnlyLoudnessIsMeasured) {
  const auto noise = test::whiteNoise(4096, 0.3, 1);
  const auto shorter = std::vector<float>(noise.begin(), noise.end() - 1);
  const auto d = measureCorpusDescriptor(stereo(shorter, shorter), kRate);
  EXPECT_FALSE(d.valid);
  EXPECT_DOUBLE_EQ(d.mastering.durationSeconds, 4095.0 / kRate);
  EXPECT_GT(d.mastering.samplePeakDbfs, -20.0);
  expectUnmeasured(d);

  const auto full = measureCorpusDescriptor(stereo(noise, noise), kRate);
  EXPECT_TRUE(full.valid);
  EXPECT_EQ(full.confidence, 0.5);  // 85 ms is too short for a loudness measurement
  EXPECT_NEAR(full.bandSharePercent[8] + full.bandSharePercent[7], 75.0, 5.0);
}

TEST(CorpusMeasurement, LowEndMeasuresNeedMoreThanOneLowFrame) {
  EXPECT_EQ(measureCorpusDescriptor(silence(16384), kRate).lowBandCrestDb, 0.0);
  EXPECT_EQ(measureCorpusDescriptor(silence(16385), kRate).lowBandCrestDb, -120.0);
}

TEST(CorpusMeasurement, TwelveSecondsOfSilenceGiveTheNeutralValues) {
  const auto d = measureCorpusDescriptor(silence(12 * 48000), kRate);
  EXPECT_TRUE(d.valid);
  EXPECT_EQ(d.confidence, 0.5);
  for (std::size_t b = 0; b < 9; ++b) {
    EXPECT_EQ(d.bandSharePercent[b], 0.0);
    EXPECT_EQ(d.bandSideSharePercent[b], 0.0);
  }
  EXPECT_EQ(d.lowBandBalance, 1.0);
  EXPECT_EQ(d.bandwidthEdgeHz, 0.0);  // no 1-4 kHz reference
  EXPECT_FALSE(d.fullBandwidth);
  EXPECT_EQ(d.highBandCrestDb, -120.0);
  EXPECT_EQ(d.airToPresenceDb, -120.0);
  EXPECT_EQ(d.lowBandCrestDb, -120.0);
  EXPECT_EQ(d.hitRatePerSecond, 0.0);
  EXPECT_EQ(d.centreToSideMedianDb, 0.0);
  EXPECT_EQ(d.centreToSideSteadyFraction, 0.0);
  EXPECT_EQ(d.voicedFraction, 0.0);
  EXPECT_EQ(d.sideShareFlux, 0.0);
  EXPECT_EQ(d.highBandSustain, 0.0);
}

TEST(CorpusMeasurement, IdenticalChannelsHaveNoSideAndNoCentreWindows) {
  const auto noise = test::whiteNoise(12 * 48000, 0.3, 7);
  const auto d = measureCorpusDescriptor(stereo(noise, noise), kRate);
  EXPECT_TRUE(d.valid);
  EXPECT_EQ(d.confidence, 1.0);
  for (double share : d.bandSideSharePercent) EXPECT_EQ(share, 0.0);
  EXPECT_EQ(d.bandShareJaggedness, 0.0);
  EXPECT_EQ(d.sideShareSpread, 0.0);
  EXPECT_EQ(d.sideShareFlux, 0.0);
  EXPECT_EQ(d.balanceSpread, 0.0);
  EXPECT_EQ(d.centreToSideMedianDb, 0.0);
  EXPECT_EQ(d.lowBandBalance, 1.0);
  // White noise: each band's share is its width over the 20 Hz-16 kHz span.
  EXPECT_NEAR(d.bandSharePercent[8], 8000.0 / 15980.0 * 100.0, 1.0);
  EXPECT_NEAR(d.bandSharePercent[4], 500.0 / 15980.0 * 100.0, 0.3);
}

TEST(CorpusMeasurement, SideSharesFollowTheSideLevel) {
  // L = a + g·b, R = a - g·b with independent a and b: side share g²/(1 + g²) in every band.
  const auto a = test::whiteNoise(4 * 48000, 0.3, 11);
  const auto b = test::whiteNoise(4 * 48000, 0.3, 12);
  const double g = 0.5;
  std::vector<float> left(a.size()), right(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    left[i] = static_cast<float>(a[i] + g * b[i]);
    right[i] = static_cast<float>(a[i] - g * b[i]);
  }
  const auto d = measureCorpusDescriptor(stereo(left, right), kRate);
  for (std::size_t band = 2; band < 9; ++band) EXPECT_NEAR(d.bandSideSharePercent[band], 20.0, 1.5) << band;
  EXPECT_LT(d.bandShareJaggedness, 1.0);
  EXPECT_LT(d.sideShareFlux, 1.0);
  // Centre = mid - side per band: 10·log10((1 - g²)/g²) = 4.77 dB.
  EXPECT_NEAR(d.centreToSideMedianDb, 10.0 * std::log10((1.0 - g * g) / (g * g)), 0.3);
  EXPECT_NEAR(d.centreToSideSteadyFraction, 1.0, 1e-12);
}

/** A brick-wall low-pass: a 1023-tap Blackman-windowed sinc, about 260 Hz of transition and 74 dB
    of stop band, far steeper than the probe spacing of one semitone. */
std::vector<float> brickWallLowPass(const std::vector<float>& x, double cutoffHz) {
  constexpr int kTaps = 1023;
  constexpr int kHalf = kTaps / 2;
  std::vector<double> h(kTaps);
  const double fc = cutoffHz / kRate;
  for (int n = 0; n < kTaps; ++n) {
    const int m = n - kHalf;
    const double sinc = m == 0 ? 2.0 * fc : std::sin(2.0 * std::numbers::pi * fc * m) / (std::numbers::pi * m);
    const double phase = 2.0 * std::numbers::pi * n / (kTaps - 1);
    h[static_cast<std::size_t>(n)] = sinc * (0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase));
  }
  std::vector<float> y(x.size(), 0.0f);
  for (std::size_t i = 0; i < x.size(); ++i) {
    double sum = 0.0;
    for (int n = 0; n < kTaps; ++n)
      if (i >= static_cast<std::size_t>(n)) sum += h[static_cast<std::size_t>(n)] * x[i - static_cast<std::size_t>(n)];
    y[i] = static_cast<float>(sum);
  }
  return y;
}

TEST(CorpusMeasurement, BandwidthEdgeSitsBelowTheSteepestTopDrop) {
  const auto noise = test::whiteNoise(2 * 48000, 0.3, 21);
  const auto full = measureCorpusDescriptor(stereo(noise, noise), kRate);
  EXPECT_EQ(full.bandwidthEdgeHz, 24000.0);
  EXPECT_TRUE(full.fullBandwidth);
  EXPECT_EQ(full.bandwidthEdgeDropDb, 0.0);

  const auto dull = brickWallLowPass(noise, 12000.0);
  const auto cut = measureCorpusDescriptor(stereo(dull, dull), kRate);
  // The probe points are semitones above 4 kHz; the last one below the cut is 19 semitones up.
  EXPECT_DOUBLE_EQ(cut.bandwidthEdgeHz, 4000.0 * std::pow(2.0, 19.0 / 12.0));
  EXPECT_LT(cut.bandwidthEdgeHz, 12000.0);
  EXPECT_FALSE(cut.fullBandwidth);
  EXPECT_GT(cut.bandwidthEdgeDropDb, 20.0);
}

TEST(CorpusMeasurement, SungLineDistanceFromTheSemitoneGrid) {
  struct Case {
    double cents;
    double expected;
  };
  for (const Case c : {Case{0.0, 0.0}, Case{25.0, 25.0}, Case{-40.0, 40.0}}) {
    const double hz = 220.0 * std::pow(2.0, c.cents / 1200.0);
    const auto tone = test::sine(hz, kRate, 3 * 48000, 0.3);
    const auto d = measureCorpusDescriptor(stereo(tone, tone), kRate);
    EXPECT_NEAR(d.medianAbsCentsOff, c.expected, 1.0) << c.cents;
    EXPECT_NEAR(d.p90AbsCentsOff, c.expected, 1.5) << c.cents;
    EXPECT_GT(d.voicedFraction, 0.97) << c.cents;
    EXPECT_LT(d.medianSlewCentsPerSecond, 300.0) << c.cents;
  }
}

TEST(CorpusMeasurement, FewerThanTwoHundredVoicedFramesLeaveTheCentsStatistics) {
  const auto tone = test::sine(220.0, kRate, 48000, 0.3);  // about 95 frames
  const auto d = measureCorpusDescriptor(stereo(tone, tone), kRate);
  EXPECT_GT(d.voicedFraction, 0.9);
  EXPECT_EQ(d.medianAbsCentsOff, 0.0);
  EXPECT_EQ(d.p90AbsCentsOff, 0.0);
  EXPECT_EQ(d.medianSlewCentsPerSecond, 0.0);
}

/** Kicks every half second from 0.35 s on (past the hit map's warm-up): 50 Hz with its 2nd and 3rd
    harmonics at 0.3 and 0.2 of its level, decaying with an 80 ms time constant. */
std::vector<float> kickPattern(double seconds, double period = 0.5) {
  std::vector<float> x(static_cast<std::size_t>(seconds * kRate), 0.0f);
  for (double onset = 0.35; onset < seconds; onset += period) {
    const auto start = static_cast<std::size_t>(onset * kRate);
    for (std::size_t n = 0; n < static_cast<std::size_t>(0.4 * kRate) && start + n < x.size(); ++n) {
      const double t = static_cast<double>(n) / kRate;
      const double w = 2.0 * std::numbers::pi * 50.0 * t;
      x[start + n] =
          static_cast<float>(0.6 * std::exp(-t / 0.08) * (std::sin(w) + 0.3 * std::sin(2 * w) + 0.2 * std::sin(3 * w)));
    }
  }
  return x;
}

TEST(CorpusMeasurement, KickPatternAtOneHundredTwentyBeatsPerMinute) {
  const auto kicks = kickPattern(12.0);
  const auto d = measureCorpusDescriptor(stereo(kicks, kicks), kRate);
  EXPECT_DOUBLE_EQ(d.hitRatePerSecond, 2.0);
  EXPECT_NEAR(d.hitLevelSpreadDb, 0.0, 0.5);  // every kick alike
  // The envelope falls to a tenth of its peak about ln(10)·80 ms after the kick's loudest part.
  EXPECT_GT(d.lowEndDecaySeconds, 0.08);
  EXPECT_LT(d.lowEndDecaySeconds, 0.25);
  EXPECT_EQ(d.lowEndHarmonicCoverage, 1.0);
  EXPECT_NEAR(d.lowEndHarmonicRatio[0], 0.3, 0.03);
  EXPECT_NEAR(d.lowEndHarmonicRatio[1], 0.2, 0.03);
  EXPECT_LT(d.lowEndHarmonicRatio[2], 0.02);
  EXPECT_NEAR(d.lowEndOddEvenRatio, 0.2 / 0.3, 0.1);
  EXPECT_GT(d.subToLowBassShare, 0.8);  // 50 Hz lives in the sub band
  EXPECT_GT(d.lowBandCrestDb, 3.0);
}

TEST(CorpusMeasurement, PassesLeftOutKeepTheirInitialValuesAndChangeNothingElse) {
  // A held tone over kicks for twelve seconds: every pass has something to measure.
  const auto kicks = kickPattern(12.0);
  const auto tone = test::sine(220.0, kRate, 12 * 48000, 0.3);
  std::vector<float> left(kicks.size()), right(kicks.size());
  for (std::size_t i = 0; i < kicks.size(); ++i) {
    left[i] = kicks[i] + tone[i];
    right[i] = kicks[i] + 0.8f * tone[i];
  }
  const auto buffer = stereo(left, right);
  const auto whole = measureCorpusDescriptor(buffer, kRate);
  ASSERT_TRUE(whole.mastering.valid);
  ASSERT_GT(whole.voicedFraction, 0.0);
  for (const bool loudness : {false, true})
    for (const bool pitch : {false, true}) {
      CorpusTrackDescriptor expected = whole;
      if (!loudness) {
        expected.mastering = {};
        expected.confidence = 0.5;
      }
      if (!pitch) {
        expected.medianAbsCentsOff = expected.p90AbsCentsOff = 0.0;
        expected.medianSlewCentsPerSecond = expected.voicedFraction = 0.0;
      }
      EXPECT_TRUE(measureCorpusDescriptor(buffer, kRate, {loudness, pitch}) == expected) << loudness << pitch;
    }
}

TEST(CorpusMeasurement, SparseHitsAreMeasuredThoughTooFewForCorrections) {
  // Ten kicks in twelve seconds: fewer than the sixteen the hit map needs before it corrects, but
  // its hit list is measured all the same.
  const auto kicks = kickPattern(12.0, 1.2);
  const auto d = measureCorpusDescriptor(stereo(kicks, kicks), kRate);
  EXPECT_DOUBLE_EQ(d.hitRatePerSecond, 10.0 / 12.0);
  EXPECT_GT(d.lowEndDecaySeconds, 0.08);
}

TEST(CorpusMeasurement, RatesTheProfilersRefuseSkipOnlyTheirPasses) {
  // At 6 kHz neither the loudness profiler nor the hit map prepares; the spectral measures still run.
  const auto a = test::whiteNoise(6 * 6000, 0.3, 41), b = test::whiteNoise(6 * 6000, 0.3, 42);
  const auto d = measureCorpusDescriptor(stereo(a, b), 6000.0);
  EXPECT_TRUE(d.valid);
  EXPECT_FALSE(d.mastering.valid);
  EXPECT_EQ(d.confidence, 0.5);
  EXPECT_EQ(d.hitRatePerSecond, 0.0);
  EXPECT_NEAR(d.bandSideSharePercent[4], 50.0, 3.0);  // independent channels: side as strong as mid
  EXPECT_EQ(d.bandwidthEdgeHz, 3000.0);               // Nyquist, below the first probe point
  EXPECT_GT(d.lowBandCrestDb, 0.0);
}

TEST(CorpusMeasurement, NonFiniteSamplesCountAsSilence) {
  auto left = test::whiteNoise(2 * 48000, 0.3, 31);
  auto right = test::whiteNoise(2 * 48000, 0.3, 32);
  auto cleanLeft = left, cleanRight = right;
  for (std::size_t i = 1000; i < left.size(); i += 4999) {
    left[i] = std::numeric_limits<float>::quiet_NaN();
    right[i + 1] = std::numeric_limits<float>::infinity();
    cleanLeft[i] = 0.0f;
    cleanRight[i + 1] = 0.0f;
  }
  const auto dirty = measureCorpusDescriptor(stereo(left, right), kRate);
  const auto clean = measureCorpusDescriptor(stereo(cleanLeft, cleanRight), kRate);
  const auto a = chartFeatures(dirty), b = chartFeatures(clean);
  for (std::size_t k = 0; k < a.size(); ++k) {
    EXPECT_TRUE(std::isfinite(a[k])) << k;
    EXPECT_EQ(a[k], b[k]) << k;
  }
  EXPECT_EQ(dirty.harshness, clean.harshness);
  EXPECT_EQ(dirty.mastering.integratedLufs, clean.mastering.integratedLufs);
}

/** Every member's bits alike (so a -0 against a +0 shows too), each mismatch named. */
void expectSameBits(const CorpusTrackDescriptor& expected, const CorpusTrackDescriptor& actual) {
  using D = CorpusTrackDescriptor;
  static constexpr std::pair<const char*, double D::*> kScalars[] = {
      {"highBandSustain", &D::highBandSustain},
      {"highBandCrestDb", &D::highBandCrestDb},
      {"airFluxMean", &D::airFluxMean},
      {"presenceToAirRatio", &D::presenceToAirRatio},
      {"airToPresenceDb", &D::airToPresenceDb},
      {"harshness", &D::harshness},
      {"bandwidthEdgeHz", &D::bandwidthEdgeHz},
      {"bandwidthEdgeDropDb", &D::bandwidthEdgeDropDb},
      {"subToLowBassShare", &D::subToLowBassShare},
      {"lowEndDecaySeconds", &D::lowEndDecaySeconds},
      {"hitRatePerSecond", &D::hitRatePerSecond},
      {"lowBandCrestDb", &D::lowBandCrestDb},
      {"hitLevelSpreadDb", &D::hitLevelSpreadDb},
      {"lowEndOddEvenRatio", &D::lowEndOddEvenRatio},
      {"lowEndHarmonicCoverage", &D::lowEndHarmonicCoverage},
      {"centreToSideMedianDb", &D::centreToSideMedianDb},
      {"centreToSideStdDb", &D::centreToSideStdDb},
      {"centreToSideSteadyFraction", &D::centreToSideSteadyFraction},
      {"medianAbsCentsOff", &D::medianAbsCentsOff},
      {"p90AbsCentsOff", &D::p90AbsCentsOff},
      {"medianSlewCentsPerSecond", &D::medianSlewCentsPerSecond},
      {"voicedFraction", &D::voicedFraction},
      {"bandShareJaggedness", &D::bandShareJaggedness},
      {"balanceSpread", &D::balanceSpread},
      {"sideShareSpread", &D::sideShareSpread},
      {"sideShareFlux", &D::sideShareFlux},
      {"lowBandBalance", &D::lowBandBalance},
      {"confidence", &D::confidence},
  };
  const auto expectSame = [](double e, double a, const std::string& name) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(e), std::bit_cast<std::uint64_t>(a))
        << name << ": " << std::setprecision(17) << e << " against " << a;
  };
  for (const auto& [name, member] : kScalars) expectSame(expected.*member, actual.*member, name);
  for (std::size_t b = 0; b < expected.bandSharePercent.size(); ++b) {
    expectSame(expected.bandSharePercent[b], actual.bandSharePercent[b], "bandSharePercent " + std::to_string(b));
    expectSame(expected.bandSideSharePercent[b], actual.bandSideSharePercent[b],
               "bandSideSharePercent " + std::to_string(b));
  }
  for (std::size_t h = 0; h < expected.lowEndHarmonicRatio.size(); ++h)
    expectSame(expected.lowEndHarmonicRatio[h], actual.lowEndHarmonicRatio[h],
               "lowEndHarmonicRatio " + std::to_string(h));
  EXPECT_EQ(expected.valid, actual.valid);
  EXPECT_EQ(expected.fullBandwidth, actual.fullBandwidth);
  // Also catches a member the lists above do not name.
  EXPECT_TRUE(expected == actual);
}

TEST(CorpusMeasurement, FrameSpectraOnSeveralThreadsChangeNoBit) {
  // The spectral pass computes its frames' spectra on helper threads, but adds them up in frame
  // order on one: every thread count must give the descriptor of the frames computed one by one.
  const auto chord = [](std::size_t length, std::uint32_t seed) {
    auto x = test::whiteNoise(length, 0.05, seed);
    for (const double hz : {220.0, 277.18, 329.63, 55.0}) {
      const auto tone = test::sine(hz, kRate, length, 0.15);
      for (std::size_t i = 0; i < length; ++i) x[i] += tone[i];
    }
    return x;
  };
  struct Case {
    std::string name;
    juce::AudioBuffer<float> buffer;
  };
  const std::size_t twelveSeconds = 12 * 48000;
  // 157 frames (a prime count) and part of a hop left over: no split into threads or into the
  // frames held ahead of the accumulation comes out even.
  const std::size_t samplesOf157Frames = 4096 + 156 * 1024 + 1000;
  const Case cases[] = {
      {"noisy chord, 12 s", stereo(chord(twelveSeconds, 51), chord(twelveSeconds, 52))},
      {"two frames", stereo(chord(4096 + 1500, 53), chord(4096 + 1500, 54))},
      {"157 frames", stereo(chord(samplesOf157Frames, 55), chord(samplesOf157Frames, 56))},
      {"left = right", stereo(chord(5 * 48000, 57), chord(5 * 48000, 57))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The spectral pass is the same with or without the other passes; leaving them out keeps the
    // test short.
    CorpusMeasurementParts parts{.loudness = false, .pitchStatistics = false, .frameWorkers = 1};
    const auto oneThread = measureCorpusDescriptor(c.buffer, kRate, parts);
    ASSERT_TRUE(oneThread.valid);
    for (const unsigned workers : {2u, 3u, 4u, 0u}) {
      SCOPED_TRACE(workers);
      parts.frameWorkers = workers;
      expectSameBits(oneThread, measureCorpusDescriptor(c.buffer, kRate, parts));
    }
  }
}

/** Twelve seconds of low-end hits over a bass line and a little noise: a decaying 50 Hz kick-like
    burst at each onset, its level in dB from `levelsDb` in turn. */
juce::AudioBuffer<float> hitsOverBass(const std::vector<double>& onsetsSeconds, const std::vector<double>& levelsDb,
                                      std::uint32_t seed) {
  const std::size_t length = 12 * 48000;
  std::vector<float> left = test::whiteNoise(length, 0.01, seed), right = test::whiteNoise(length, 0.01, seed + 1);
  for (std::size_t i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // A bass line stepping between two notes once a second, so the low band never falls silent.
    const double bassHz = static_cast<std::size_t>(t) % 2 == 0 ? 41.2 : 55.0;
    const auto bass = static_cast<float>(0.08 * std::sin(2.0 * std::numbers::pi * bassHz * t));
    left[i] += bass;
    right[i] += bass;
  }
  for (std::size_t h = 0; h < onsetsSeconds.size(); ++h) {
    const auto onset = static_cast<std::size_t>(onsetsSeconds[h] * kRate);
    const double amplitude = std::pow(10.0, levelsDb[h % levelsDb.size()] / 20.0);
    for (std::size_t i = onset; i < std::min(onset + 24000, length); ++i) {
      const double t = static_cast<double>(i - onset) / kRate;
      const double kick = amplitude * std::exp(-t / 0.08) * std::sin(2.0 * std::numbers::pi * 50.0 * t) +
                          0.3 * amplitude * std::exp(-t / 0.03) * std::sin(2.0 * std::numbers::pi * 150.0 * t);
      left[i] += static_cast<float>(kick);
      right[i] += static_cast<float>(0.9 * kick);
    }
  }
  return stereo(left, right);
}

TEST(CorpusMeasurement, LowEndHitsOnSeveralThreadsChangeNoBit) {
  // The low-end-hit pass measures its hits (spectrum, harmonics, decay) on helper threads and takes
  // the medians and counts afterwards in hit order: every thread count must give the descriptor of
  // the hits measured one by one.
  std::vector<double> regular, irregular;
  for (double t = 0.3; t < 11.7; t += 0.5) regular.push_back(t);
  for (double t = 0.4; t < 11.5; t += 0.23 + 0.37 * std::abs(std::sin(7.0 * t))) irregular.push_back(t);
  const auto sustained = [] {
    const std::size_t length = 12 * 48000;
    auto x = test::sine(50.0, kRate, length, 0.4);
    const auto noise = test::whiteNoise(length, 0.02, 71);
    for (std::size_t i = 0; i < length; ++i) x[i] += noise[i];
    return stereo(x, x);
  }();
  struct Case {
    std::string name;
    juce::AudioBuffer<float> buffer;
    bool hasHits;
  };
  const Case cases[] = {
      {"a kick every half second over a bass line", hitsOverBass(regular, {-6.0}, 61), true},
      {"irregular hits of varied level", hitsOverBass(irregular, {-4.0, -15.0, -9.0, -22.0, -2.0}, 63), true},
      {"a sustained tone, no hits", sustained, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CorpusMeasurementParts parts{.loudness = false, .pitchStatistics = false, .frameWorkers = 1};
    const auto oneThread = measureCorpusDescriptor(c.buffer, kRate, parts);
    ASSERT_TRUE(oneThread.valid);
    // Without hits measured the comparison would prove nothing about the hit measures.
    EXPECT_EQ(oneThread.hitRatePerSecond > 0.0, c.hasHits);
    if (c.hasHits) {
      EXPECT_GT(oneThread.lowEndDecaySeconds, 0.0);
    }
    for (const unsigned workers : {2u, 3u, 4u, 0u}) {
      SCOPED_TRACE(workers);
      parts.frameWorkers = workers;
      expectSameBits(oneThread, measureCorpusDescriptor(c.buffer, kRate, parts));
    }
  }
}

}  // namespace
}  // namespace corvane::analysis
