/*
 * Compares the meter engine's readings with figures worked out apart from it: closed formulas, the
 * transfer functions of its filter sections and a separate loudness library. A test prepares an
 * engine for a rate, pushes generated signals through it in blocks with feed, then reads levels by
 * type number. The averages carry over between blocks while the peak readings describe only the
 * last block, so signals run for many seconds where an average is compared with a computed level.
 * Other tests cover edges such as type numbers out of range, extra channels, non-finite samples,
 * empty blocks and allocation while processing.
 */
#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "processor/PluginProcessor.h"
#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace {

using MeterEngine = CorvaneMelodrixAudioProcessor::MeterEngine;
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

/** Feeds `channels` copies (or the given signals) block by block. */
void feed(MeterEngine& meter, const std::vector<std::vector<float>>& signals) {
  // The first signal sets the length for all, so the list must not be empty and no other signal
  // may be shorter, or the copy would read past its end.
  const int channels = static_cast<int>(signals.size());
  const int frames = static_cast<int>(signals.front().size());
  juce::AudioBuffer<float> buffer(channels, kBlock);
  for (int start = 0; start < frames; start += kBlock) {
    // The last block shrinks to what is left: 48000 frames give 93 blocks of 512 and one of 384.
    // Peak readings taken after a feed come from that tail.
    const int n = std::min(kBlock, frames - start);
    // The final argument lets the buffer keep its allocation when it shrinks. Old contents need
    // not be kept, because each channel is overwritten below.
    buffer.setSize(channels, n, false, false, true);
    for (int ch = 0; ch < channels; ++ch)
      buffer.copyFrom(ch, 0, signals[static_cast<std::size_t>(ch)].data() + start, n);
    meter.processBlock(buffer, n);
  }
}

/** |H(e^jw)| of a biquad, evaluated directly from its transfer function. */
double magnitude(const MeterEngine::Section& s, double hz, double rate) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
  const std::complex<double> z2 = z1 * z1;
  // The leading denominator coefficient is normalised to 1, and the recursion subtracts a1 and a2,
  // hence the plus signs here.
  return std::abs((s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2));
}

// The section literals belong to 48 kHz. An averaging coefficient is 1 - exp(-1 / (T * rate)) with
// T of 0.3, 0.4 or 3 seconds; for rms that is 1 - exp(-1 / 14400), about 6.94e-5 per sample.
TEST(MeterEngine, CoefficientsAt48k) {
  MeterEngine meter;
  meter.prepare(kRate);
  const struct {
    const char* name;
    double actual;
    double expected;
  } rows[] = {
      {"shelf b0", meter.shelf(0).b0, 1.5279859009403656},
      {"shelf b1", meter.shelf(0).b1, -2.621677875610489},
      {"shelf b2", meter.shelf(0).b2, 1.1344079984388609},
      {"shelf a1", meter.shelf(0).a1, -1.6466539357107572},
      {"shelf a2", meter.shelf(0).a2, 0.6873699594794945},
      {"high-pass b0", meter.highPass(0).b0, 0.9950442970178917},
      {"high-pass b1", meter.highPass(0).b1, -1.9900885940357833},
      {"high-pass b2", meter.highPass(0).b2, 0.9950442970178917},
      {"high-pass a1", meter.highPass(0).a1, -1.990076284018423},
      {"high-pass a2", meter.highPass(0).a2, 0.9901009040531438},
      {"rms c", meter.rmsCoefficient(), 1.0 - std::exp(-1.0 / (0.3 * kRate))},
      {"momentary c", meter.momentaryCoefficient(), 1.0 - std::exp(-1.0 / (0.4 * kRate))},
      {"short-term c", meter.shortTermCoefficient(), 1.0 - std::exp(-1.0 / (3.0 * kRate))},
  };
  for (const auto& row : rows) EXPECT_NEAR(row.actual, row.expected, 1e-12) << row.name;
  // Both channels must run the same filters; one coefficient from each section is spot-checked for
  // exact equality.
  EXPECT_EQ(meter.shelf(1).b0, meter.shelf(0).b0);
  EXPECT_EQ(meter.highPass(1).a2, meter.highPass(0).a2);
}

TEST(MeterEngine, ShelfCornerIsCappedOnlyAtVeryLowRates) {
  // At 44.1 kHz the shelf still sits at 1500 Hz: its gain far above the corner is the full +4 dB
  // and at the corner half of it in dB. At 3000 Hz of rate the corner drops to 0.45·fs = 1350 Hz.
  MeterEngine meter;
  meter.prepare(44100.0);
  EXPECT_NEAR(20.0 * std::log10(magnitude(meter.shelf(0), 1500.0, 44100.0)), 2.0, 1e-9);
  // Preparing again must replace the coefficients of the previous rate. Here 1500 Hz is exactly
  // half the rate, so an uncapped corner would sit on the Nyquist limit.
  meter.prepare(3000.0);
  EXPECT_NEAR(20.0 * std::log10(magnitude(meter.shelf(0), 1350.0, 3000.0)), 2.0, 1e-9);
}

TEST(MeterEngine, UnpreparedAndSilentReadTheFloor) {
  MeterEngine fresh;
  MeterEngine silent;
  silent.prepare(kRate);
  feed(silent, {std::vector<float>(static_cast<std::size_t>(kRate), 0.0f)});
  // The range takes in -1 and 7, which lie outside the types and must read the floor as well.
  for (int type = -1; type <= 7; ++type) {
    EXPECT_EQ(fresh.valueDbFor(type), -72.0f) << type;
    EXPECT_EQ(silent.valueDbFor(type), -72.0f) << type;
  }
}

TEST(MeterEngine, SteadySine997HzMonoAndStereo) {
  // Expected values from the definitions: a unit sine has mean square 1/2 (-3.0103 dB); the
  // weighting's gain at 997 Hz is evaluated from the two sections' transfer functions; loudness
  // adds -0.691 dB and sums the two channels' weighted power (+3.0103 dB in stereo), while RMS
  // averages them.
  MeterEngine reference;
  // Prepared but not fed: it only supplies coefficients for the gain calculation.
  reference.prepare(kRate);
  const double weightingDb =
      20.0 * std::log10(magnitude(reference.shelf(0), 997.0, kRate) * magnitude(reference.highPass(0), 997.0, kRate));
  EXPECT_NEAR(weightingDb, 0.97, 0.01);
  const double rmsDb = 10.0 * std::log10(0.5);
  const double monoLoudness = rmsDb + weightingDb - 0.691;
  // Thirty seconds is ten time constants of the 3 second average. The missing e^-10 is about
  // 0.0002 dB, well inside the 0.01 dB tolerance.
  const auto tone = corvane::test::sine(997.0, kRate, static_cast<std::size_t>(30 * kRate), 1.0);

  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    MeterEngine meter;
    meter.prepare(kRate);
    feed(meter, std::vector<std::vector<float>>(static_cast<std::size_t>(channels), tone));
    const double loudness = monoLoudness + (channels == 2 ? 10.0 * std::log10(2.0) : 0.0);
    // 997 does not divide 48000, so successive cycles are sampled at different phases and even the
    // closing 256-sample block comes close to the crest of 1.0.
    EXPECT_NEAR(meter.valueDbFor(MeterEngine::peak), 0.0, 0.01);
    EXPECT_NEAR(meter.valueDbFor(MeterEngine::truePeak), 0.0, 0.01);
    EXPECT_GE(meter.valueDbFor(MeterEngine::truePeak), meter.valueDbFor(MeterEngine::peak));
    EXPECT_NEAR(meter.valueDbFor(MeterEngine::rms), rmsDb, 0.01);
    EXPECT_EQ(meter.valueDbFor(MeterEngine::k14), meter.valueDbFor(MeterEngine::rms));
    EXPECT_EQ(meter.valueDbFor(MeterEngine::k20), meter.valueDbFor(MeterEngine::rms));
    EXPECT_NEAR(meter.valueDbFor(MeterEngine::lufsMomentary), loudness, 0.01);
    EXPECT_NEAR(meter.valueDbFor(MeterEngine::lufsShortTerm), loudness, 0.01);
  }
  // Ties the computed expectation to a plain number: -3.01 + 0.97 - 0.691 = -2.73.
  EXPECT_NEAR(monoLoudness, -2.73, 0.01);
}

TEST(MeterEngine, OnlyTheFirstTwoChannelsAreMeasured) {
  const auto tone = corvane::test::sine(997.0, kRate, static_cast<std::size_t>(kRate), 0.25);
  // Four times the amplitude, about 12 dB louder, so a leak from the third channel would show in
  // the readings.
  const auto loud = corvane::test::sine(300.0, kRate, static_cast<std::size_t>(kRate), 1.0);
  MeterEngine stereo;
  MeterEngine threeChannels;
  stereo.prepare(kRate);
  threeChannels.prepare(kRate);
  feed(stereo, {tone, tone});
  feed(threeChannels, {tone, tone, loud});
  for (int type = 0; type <= 6; ++type) EXPECT_EQ(threeChannels.valueDbFor(type), stereo.valueDbFor(type)) << type;
}

TEST(MeterEngine, OutOfRangeTypeReadsAsPeak) {
  MeterEngine meter;
  meter.prepare(kRate);
  // After a tenth of a second the rms mean square is only about 0.125 * (1 - e^(-1/3)), or -14.5
  // dB, so an average returned by mistake could not pass for the -6.02 dB peak.
  feed(meter, {corvane::test::sine(997.0, kRate, 4800, 0.5)});
  const float peak = meter.valueDbFor(MeterEngine::peak);
  EXPECT_NEAR(peak, 20.0 * std::log10(0.5), 0.01);
  for (int type : {-1, 7, 1000, std::numeric_limits<int>::min()}) EXPECT_EQ(meter.valueDbFor(type), peak) << type;
}

TEST(MeterEngine, NonFiniteSamplesReadAsSilenceAndTheMeterRecovers) {
  const auto tone = corvane::test::sine(997.0, kRate, static_cast<std::size_t>(30 * kRate), 1.0);
  MeterEngine clean;
  clean.prepare(kRate);
  feed(clean, {tone});

  MeterEngine poisoned;
  poisoned.prepare(kRate);
  std::vector<float> bad(kBlock);
  // Cycles through NaN, +infinity and -infinity, leaving no finite sample in the block.
  for (std::size_t i = 0; i < bad.size(); ++i)
    bad[i] = i % 3 == 0
                 ? std::numeric_limits<float>::quiet_NaN()
                 : (i % 3 == 1 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity());
  feed(poisoned, {bad});
  for (int type = 0; type <= 6; ++type) EXPECT_EQ(poisoned.valueDbFor(type), -72.0f) << type;
  // A NaN held in a filter state or an average would feed back into later values, so agreement
  // with the clean meter shows that the bad block left no lasting trace.
  feed(poisoned, {tone});
  for (int type = 0; type <= 6; ++type) EXPECT_NEAR(poisoned.valueDbFor(type), clean.valueDbFor(type), 0.01) << type;
}

TEST(MeterEngine, EmptyBlockClearsThePeaksAndKeepsTheAverages) {
  MeterEngine meter;
  meter.prepare(kRate);
  feed(meter, {corvane::test::sine(997.0, kRate, 48000, 1.0)});
  const float rms = meter.valueDbFor(MeterEngine::rms);
  // No samples means no averaging step, so rms must stay exactly equal, while the peaks are
  // measured afresh for each block and drop to the floor.
  juce::AudioBuffer<float> empty(1, 0);
  meter.processBlock(empty, 0);
  EXPECT_EQ(meter.valueDbFor(MeterEngine::peak), -72.0f);
  EXPECT_EQ(meter.valueDbFor(MeterEngine::truePeak), -72.0f);
  EXPECT_EQ(meter.valueDbFor(MeterEngine::rms), rms);
  meter.reset();
  EXPECT_EQ(meter.valueDbFor(MeterEngine::rms), -72.0f);
}

TEST(MeterEngine, ProcessingAllocatesNothing) {
  MeterEngine meter;
  meter.prepare(kRate);
  // The third channel and the NaN below bring the ignored channel and the non-finite case into the
  // counted run.
  juce::AudioBuffer<float> buffer(3, kBlock);
  buffer.clear();
  buffer.setSample(0, 3, 0.5f);
  buffer.setSample(1, 7, std::numeric_limits<float>::quiet_NaN());
  // Summing keeps the readings in use, and a finite total at the end shows that the NaN sample
  // reached none of them.
  float sum = 0.0f;
  // Created after prepare and the buffer setup, whose allocations are not under test.
  corvane::test::AllocationTrap trap;
  for (int block = 0; block < 8; ++block) {
    meter.processBlock(buffer, kBlock);
    for (int type = -1; type <= 7; ++type) sum += meter.valueDbFor(type);
  }
  EXPECT_EQ(trap.count(), 0u);
  EXPECT_TRUE(std::isfinite(sum));
}

/** Paul Kellett's economy pink-noise filter over seeded white noise. */
std::vector<float> pinkNoise(std::size_t frames, std::uint32_t seed) {
  const auto white = corvane::test::whiteNoise(frames, 1.0, seed);
  std::vector<float> out(frames);
  // States of three one-pole low-passes with corners near 18, 288 and 4300 Hz at 48 kHz. Their
  // staggered roll-offs add up to roughly -3 dB per octave.
  double b0 = 0.0, b1 = 0.0, b2 = 0.0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double w = white[i];
    b0 = 0.99765 * b0 + w * 0.0990460;
    b1 = 0.96300 * b1 + w * 0.2965164;
    b2 = 0.57000 * b2 + w * 1.0526913;
    out[i] = static_cast<float>(0.1 * (b0 + b1 + b2 + w * 0.1848));
  }
  return out;
}

// Integrated loudness of a mono signal at kRate, as one gated figure for its whole length.
double bs1770Loudness(const std::vector<float>& signal) {
  ebur128_state* state = ebur128_init(1, static_cast<unsigned long>(kRate), EBUR128_MODE_I);
  // The count is in frames, which equals the number of samples only because the state has one
  // channel.
  ebur128_add_frames_float(state, signal.data(), signal.size());
  double loudness = 0.0;
  ebur128_loudness_global(state, &loudness);
  ebur128_destroy(&state);
  return loudness;
}

TEST(MeterEngine, DistanceFromABs1770MeterOnSteadySignals) {
  // The meter's weighting is its own approximation of the standard's; on steady signals it stays
  // within a few tenths of a dB of a standard meter. The figures are recorded for the notes.
  const struct {
    const char* name;
    std::vector<float> signal;
  } rows[] = {
      {"sine 997 Hz, -10 dBFS", corvane::test::sine(997.0, kRate, static_cast<std::size_t>(30 * kRate), 0.316227766)},
      {"pink noise", pinkNoise(static_cast<std::size_t>(30 * kRate), 7)}};
  for (const auto& row : rows) {
    MeterEngine meter;
    meter.prepare(kRate);
    // The feed's length lets the short-term average settle; for the sine it should end near -10 -
    // 2.73 = -12.73.
    feed(meter, {row.signal});
    const double standard = bs1770Loudness(row.signal);
    const double momentary = meter.valueDbFor(MeterEngine::lufsMomentary);
    const double shortTerm = meter.valueDbFor(MeterEngine::lufsShortTerm);
    std::printf("%s: BS.1770 %.3f LUFS, meter M %.3f, S %.3f (S - BS.1770 %+.3f dB)\n", row.name, standard, momentary,
                shortTerm, shortTerm - standard);
    // Stores the difference in the test report, so it can be read without the console output.
    RecordProperty(std::string(row.name) + " short-term minus BS.1770", std::to_string(shortTerm - standard));
    // Only the short-term reading is held to a limit; the momentary one averages over 0.4 s and
    // wanders more on noise, so it is just printed.
    EXPECT_NEAR(shortTerm, standard, 0.5) << row.name;
  }
}

}  // namespace
