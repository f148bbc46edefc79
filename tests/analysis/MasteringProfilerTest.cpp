/*
 * Feeds synthetic signals through a MasteringProfiler and checks the figures it reports against
 * libebur128, published values and closed-form results. Most tests build their channels, hand them
 * to measure(), which runs one whole capture on a new profiler, and compare the returned result.
 * Loudness, range and peaks go through ebur128Reference() as well, which reads the same samples.
 * The remaining tests drive the profiler directly to pin its order of calls: prepare, begin,
 * process, finish, then read the result.
 */
#include "analysis/MasteringProfiler.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace {

using corvane::analysis::MasteringProfiler;
using corvane::analysis::MasteringProfileResult;

// One stretch of constant level. The level is that of the sine's peak, not its RMS, so 0 dBFS is
// an amplitude of 1 and -20 dBFS an amplitude of 0.1.
struct Segment {
  double seconds;
  double peakDbfs;
};

/** A continuous sine whose level steps from segment to segment. */
std::vector<float> steppedSine(const std::vector<Segment>& segments, double rate, double frequency = 1000.0) {
  std::vector<float> out;
  // The phase runs on across segments. Restarting it at each step could make the waveform jump,
  // and a jump is a broadband click that would disturb the peak readings.
  double phase = 0.0;
  for (const auto& s : segments) {
    const double amplitude = std::pow(10.0, s.peakDbfs / 20.0);
    // The cast drops a fraction of a sample, so a segment can come out up to one sample short.
    const auto n = static_cast<std::size_t>(s.seconds * rate);
    for (std::size_t i = 0; i < n; ++i) {
      out.push_back(static_cast<float>(amplitude * std::sin(phase)));
      phase += 2.0 * std::numbers::pi * frequency / rate;
    }
  }
  return out;
}

// Expects at least one channel, a second one no shorter than the first, and a block above 0, since
// a block of 0 would keep the loop from advancing. Channels past the second are not read.
MasteringProfileResult measure(const std::vector<std::vector<float>>& channels, double rate, std::size_t block = 4096) {
  MasteringProfiler p;
  EXPECT_TRUE(p.prepare(rate));
  p.beginFullSourceCapture();
  const std::size_t frames = channels.front().size();
  for (std::size_t start = 0; start < frames; start += block) {
    // The last block takes what is left: 48000 frames in blocks of 4096 give eleven full blocks
    // and one of 2944.
    const std::size_t n = std::min(block, frames - start);
    if (channels.size() == 1)
      p.process(std::span<const float>(channels[0].data() + start, n));
    else
      p.process(std::span<const float>(channels[0].data() + start, n),
                std::span<const float>(channels[1].data() + start, n));
  }
  // The result is read after the finish, because the measures are delivered there; see the
  // Lifecycle test.
  p.finishFullSourceCapture();
  return p.result();
}

// Loudness in LUFS, range in LU, and the peaks in dB relative to an amplitude of 1, each the
// highest over the channels.
struct Reference {
  double integrated, range, samplePeakDb, truePeakDb;
};

/** libebur128's reading of the same signal: the independent reference. Its true-peak mode is slow,
    so it is asked for only where a test compares true peaks (otherwise truePeakDb is NaN). */
Reference ebur128Reference(const std::vector<std::vector<float>>& channels, double rate, bool withTruePeak = true) {
  const auto count = static_cast<unsigned>(channels.size());
  // libebur128 answers a query only if its mode was requested at init, so each value read below
  // needs its flag here.
  const int mode =
      EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK | (withTruePeak ? EBUR128_MODE_TRUE_PEAK : 0);
  ebur128_state* st = ebur128_init(count, static_cast<unsigned long>(rate), mode);
  const std::size_t frames = channels.front().size();
  std::vector<float> interleaved(frames * count);
  for (std::size_t n = 0; n < frames; ++n)
    for (unsigned c = 0; c < count; ++c) interleaved[n * count + c] = channels[c][n];
  // The length is counted in frames, not in single samples: a stereo second at 48 kHz is 48000,
  // although the buffer holds 96000 floats.
  ebur128_add_frames_float(st, interleaved.data(), frames);
  Reference r{};
  ebur128_loudness_global(st, &r.integrated);
  ebur128_loudness_range(st, &r.range);
  // The library returns peaks per channel as linear amplitudes, so the maximum is taken first and
  // converted to dB once. A silent signal would give minus infinity here; the callers pass audible
  // ones.
  double sample = 0.0, truePeak = 0.0;
  for (unsigned c = 0; c < count; ++c) {
    double s = 0.0, t = 0.0;
    ebur128_sample_peak(st, c, &s);
    if (withTruePeak) ebur128_true_peak(st, c, &t);
    sample = std::max(sample, s);
    truePeak = std::max(truePeak, t);
  }
  r.samplePeakDb = 20.0 * std::log10(sample);
  r.truePeakDb = withTruePeak ? 20.0 * std::log10(truePeak) : std::numeric_limits<double>::quiet_NaN();
  ebur128_destroy(&st);
  return r;
}

TEST(MasteringProfiler, KWeightingAt48kHzEqualsTheStandardsTable) {
  MasteringProfiler p;
  ASSERT_TRUE(p.prepare(48000.0));
  const auto& shelf = p.kWeightingShelf();
  EXPECT_NEAR(shelf.b0, 1.53512485958697, 1e-12);
  EXPECT_NEAR(shelf.b1, -2.69169618940638, 1e-12);
  EXPECT_NEAR(shelf.b2, 1.19839281085285, 1e-12);
  EXPECT_NEAR(shelf.a1, -1.69065929318241, 1e-12);
  EXPECT_NEAR(shelf.a2, 0.73248077421585, 1e-12);
  const auto& highPass = p.kWeightingHighPass();
  // The numerator 1, -2, 1 is (1 - z^-1) squared, a double zero at DC. These are whole numbers, so
  // they are compared exactly, while the rounded table entries get a tolerance.
  EXPECT_EQ(highPass.b0, 1.0);
  EXPECT_EQ(highPass.b1, -2.0);
  EXPECT_EQ(highPass.b2, 1.0);
  EXPECT_NEAR(highPass.a1, -1.99004745483398, 1e-12);
  EXPECT_NEAR(highPass.a2, 0.99007225036621, 1e-12);
  // A hop is a tenth of a second, so the 0.4 s gating block spans four of them.
  EXPECT_EQ(p.hopLength(), 4800u);
}

// One signal and the figures expected of it. The same segments are played on each channel. A NaN
// loudness skips that comparison, but the range is compared in every case and must be given.
struct LoudnessCase {
  const char* name;
  std::vector<Segment> segments;
  int channels;
  double rate;
  double expectedLufs;  // the standard's published figure (NaN: none published)
  double expectedRange;
};

// The EBU Tech 3341/3342 minimum-requirement signals (1 kHz sines, stereo), a mono sine (weight 1:
// -23 dBFS peak is -26 LUFS) and a long quiet passage after a loud one, each at several rates.
TEST(MasteringProfiler, LoudnessAndRangeAgreeWithLibebur128AndThePublishedFigures) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  // In stereo the LUFS figure equals the peak level: a sine's power lies 3 dB under its peak, and
  // two equal channels add 3 dB back. In 3342 case 4 the mean power is near -26.7 LUFS, which puts
  // the range gate, 20 LU lower, near -46.7. The -50 passages drop out, and the range runs from
  // -35 to -20, which is 15 LU.
  const std::vector<LoudnessCase> cases = {
      {"3341 case 1", {{20, -23}}, 2, 48000, -23.0, 0.0},
      {"3341 case 2", {{20, -33}}, 2, 44100, -33.0, 0.0},
      {"3342 case 1", {{20, -20}, {20, -30}}, 2, 48000, none, 10.0},
      {"3342 case 1 at 44.1", {{20, -20}, {20, -30}}, 2, 44100, none, 10.0},
      {"3342 case 2", {{20, -20}, {20, -15}}, 2, 48000, none, 5.0},
      {"3342 case 3", {{20, -40}, {20, -20}}, 2, 96000, none, 20.0},
      {"3342 case 4", {{20, -50}, {20, -35}, {20, -20}, {20, -35}, {20, -50}}, 2, 48000, none, 15.0},
      {"mono -23 dBFS", {{10, -23}}, 1, 48000, -26.0, 0.0},
      {"mono two levels", {{20, -20}, {20, -30}}, 1, 44100, none, 10.0},
      // Regression: with the range gate taken from the integrated loudness, the quiet minute fell
      // below it and the range read 4.75 LU.
      {"long quiet passage", {{10, -20}, {60, -45}}, 2, 48000, none, 25.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto x = steppedSine(c.segments, c.rate);
    std::vector<std::vector<float>> channels(static_cast<std::size_t>(c.channels), x);
    const auto ours = measure(channels, c.rate);
    double seconds = 0.0;
    for (const auto& s : c.segments) seconds += s.seconds;
    // True peaks are compared for signals up to 40 s, which leaves out 3342 case 4 (100 s) and the
    // long quiet passage (70 s).
    const auto ref = ebur128Reference(channels, c.rate, seconds <= 40.0);
    EXPECT_TRUE(ours.valid);
    EXPECT_NEAR(ours.integratedLufs, ref.integrated, 0.1);
    EXPECT_NEAR(ours.loudnessRangeLu, ref.range, 0.3);
    EXPECT_NEAR(ours.samplePeakDbfs, ref.samplePeakDb, 0.01);
    // A NaN would fail EXPECT_NEAR whatever the tolerance, so the missing reference has to be
    // skipped.
    if (!std::isnan(ref.truePeakDb)) {
      EXPECT_NEAR(ours.truePeakDbtp, ref.truePeakDb, 0.15);
    }
    // A second check of the sample peak that does not rest on the library: the loudest segment
    // sets it. The start of -200 lies below every level in the table.
    double loudest = -200.0;
    for (const auto& s : c.segments) loudest = std::max(loudest, s.peakDbfs);
    EXPECT_NEAR(ours.samplePeakDbfs, loudest, 0.01);
    if (!std::isnan(c.expectedLufs)) {
      EXPECT_NEAR(ours.integratedLufs, c.expectedLufs, 0.1);
    }
    EXPECT_NEAR(ours.loudnessRangeLu, c.expectedRange, 0.3);
    EXPECT_NEAR(ours.peakToLoudnessRatioDb, ours.truePeakDbtp - ours.integratedLufs, 1e-12);
  }
}

/** Noise through a one-pole low-pass near 3 kHz: programme-like, with little energy near Nyquist
    (where interpolators of different designs legitimately disagree about the true peak). */
std::vector<float> softNoise(std::size_t frames, std::uint32_t seed) {
  auto x = corvane::test::whiteNoise(frames, 1.0, seed);
  double y = 0.0;
  for (auto& v : x) {
    // The factor fits 48 kHz: -ln(1 - 0.33) * 48000 / (2 pi) is about 3060 Hz. At another rate the
    // same factor would move the cutoff in proportion.
    y += 0.33 * (v - y);
    v = static_cast<float>(y);
  }
  return x;
}

// Programme-like material: noise at a different level on each channel, its level changing every
// second, against libebur128 (percentiles read from 0.25 LU bins stay within 0.3 LU).
TEST(MasteringProfiler, VaryingNoiseAgreesWithLibebur128) {
  const double rate = 48000.0;
  std::vector<float> left = softNoise(static_cast<std::size_t>(40 * rate), 11);
  std::vector<float> right = softNoise(left.size(), 12);
  for (std::size_t s = 0; s < 40; ++s) {
    // Stepping by 7 modulo 19 scatters the levels: -12, -19, -26, -14, -21 dB and so on. As 7 and
    // 19 share no factor, 19 seconds visit each whole level from -12 to -30 dB once.
    const double gain = std::pow(10.0, (-12.0 - static_cast<double>((s * 7) % 19)) / 20.0);
    for (std::size_t n = s * 48000; n < (s + 1) * 48000; ++n) {
      left[n] = static_cast<float>(left[n] * gain);
      right[n] = static_cast<float>(right[n] * gain * 0.5);
    }
  }
  // Blocks of 1000 do not divide the hop of 4800, so hops end in the middle of a block.
  const auto ours = measure({left, right}, rate, 1000);
  const auto ref = ebur128Reference({left, right}, rate);
  EXPECT_NEAR(ours.integratedLufs, ref.integrated, 0.1);
  EXPECT_NEAR(ours.loudnessRangeLu, ref.range, 0.3);
  // Makes sure the levels really spread; two ranges near 0 would agree without proving anything.
  EXPECT_GT(ours.loudnessRangeLu, 3.0);
  EXPECT_NEAR(ours.samplePeakDbfs, ref.samplePeakDb, 0.01);
  EXPECT_NEAR(ours.truePeakDbtp, ref.truePeakDb, 0.15);
}

TEST(MasteringProfiler, StereoMeasuresForIdenticalInvertedAndQuadratureChannels) {
  const double rate = 48000.0;
  const auto x = corvane::test::sine(440.0, rate, 96000, 0.5);
  std::vector<float> inverted(x.size());
  for (std::size_t n = 0; n < x.size(); ++n) inverted[n] = -x[n];

  // Identical and exactly negated channels leave no side or no mid at all, so the limits are
  // compared for equality: rounding must not push a correlation past 1 or leave a trace of a
  // share.
  const auto same = measure({x, x}, rate);
  EXPECT_EQ(same.stereoCorrelation, 1.0);
  EXPECT_EQ(same.sideSharePercent, 0.0);
  EXPECT_EQ(same.lowBandCorrelation, 1.0);
  EXPECT_EQ(same.lowBandSideSharePercent, 0.0);

  const auto opposite = measure({x, inverted}, rate);
  EXPECT_EQ(opposite.stereoCorrelation, -1.0);
  EXPECT_EQ(opposite.sideSharePercent, 100.0);
  EXPECT_EQ(opposite.lowBandCorrelation, -1.0);
  EXPECT_EQ(opposite.lowBandSideSharePercent, 100.0);

  // Sine against cosine (whole periods): uncorrelated, side and mid equally strong.
  const auto cosine = corvane::test::sine(440.0, rate, 96000, 0.5, std::numbers::pi / 2);
  const auto quadrature = measure({x, cosine}, rate);
  EXPECT_NEAR(quadrature.stereoCorrelation, 0.0, 1e-3);
  EXPECT_NEAR(quadrature.sideSharePercent, 50.0, 0.1);

  // Mid-only bass under a side-only treble: the low band sees the bass alone.
  const auto bass = corvane::test::sine(40.0, rate, 96000, 0.4);
  const auto treble = corvane::test::sine(3000.0, rate, 96000, 0.4);
  std::vector<float> l(bass.size()), r(bass.size());
  // Left plus right is twice the bass, and left minus right twice the treble. With equal
  // amplitudes the mean of l * r is 0.08 - 0.08 = 0, hence no correlation over the full band,
  // while the low band holds nearly pure mid.
  for (std::size_t n = 0; n < bass.size(); ++n) {
    l[n] = bass[n] + treble[n];
    r[n] = bass[n] - treble[n];
  }
  const auto split = measure({l, r}, rate);
  EXPECT_NEAR(split.stereoCorrelation, 0.0, 0.01);
  EXPECT_NEAR(split.lowBandCorrelation, 1.0, 0.01);
  EXPECT_LT(split.lowBandSideSharePercent, 0.5);
}

TEST(MasteringProfiler, MonoSourceHasNoStereoMeasures) {
  const auto x = corvane::test::sine(997.0, 48000.0, 48000, 0.5);
  const auto r = measure({x}, 48000.0);
  // With one channel the stereo fields take the values of two identical channels, the same ones
  // silence gets in ValidityEdges.
  EXPECT_EQ(r.stereoCorrelation, 1.0);
  EXPECT_EQ(r.sideSharePercent, 0.0);
  EXPECT_NEAR(r.samplePeakDbfs, 20.0 * std::log10(0.5), 0.01);
  EXPECT_TRUE(r.valid);
}

// The 120 Hz second-order Butterworth low-pass passes |H|^2 = 1 / (1 + (f/120)^4) of a sine's power.
TEST(MasteringProfiler, LowEndShareFollowsTheLowPassResponse) {
  for (const double f : {30.0, 60.0, 120.0, 240.0, 1000.0}) {
    const auto x = corvane::test::sine(f, 48000.0, 5 * 48000, 0.5);
    const auto r = measure({x, x}, 48000.0);
    // Gives 50% at 120 Hz, 100 / 17 = 5.9% at 240 Hz and about 0.02% at 1000 Hz. At that last
    // value 1% of the expected share is tiny, so the fixed 0.002 carries the tolerance.
    const double expected = 100.0 / (1.0 + std::pow(f / 120.0, 4.0));
    EXPECT_NEAR(r.lowEndSharePercent, expected, 0.01 * expected + 0.002) << f << " Hz";
  }
}

TEST(MasteringProfiler, ValidityEdges) {
  const double rate = 48000.0;
  // 0.3 s at full level: too short however loud.
  const auto shortSource = measure({corvane::test::sine(1000.0, rate, 14400, 1.0)}, rate);
  EXPECT_FALSE(shortSource.valid);
  EXPECT_EQ(shortSource.confidence, 0.0);
  EXPECT_EQ(shortSource.loudnessRangeLu, 0.0);
  EXPECT_NEAR(shortSource.durationSeconds, 0.3, 1e-12);

  // 0.4 s: exactly one gated block (four hops); no short-term block, so the confidence is
  // 0.04 x 0.2 (duration) + 1/20 x 0.45 (one gated block).
  const auto oneBlock = measure({corvane::test::sine(1000.0, rate, 19200, 0.5)}, rate);
  EXPECT_TRUE(oneBlock.valid);
  // The 0.04 is 0.4 s out of the 10 s that earn full duration weight, so the sum is 0.008 + 0.0225
  // = 0.0305.
  EXPECT_NEAR(oneBlock.confidence, 0.04 * 0.2 + 0.45 / 20.0, 1e-12);

  // Under 3 s: no short-term block, so no loudness range even across a 10 dB step.
  const auto noRange = measure({steppedSine({{1.45, -20}, {1.45, -30}}, rate)}, rate);
  EXPECT_TRUE(noRange.valid);
  EXPECT_EQ(noRange.loudnessRangeLu, 0.0);

  // Digital silence: nothing passes the absolute gate.
  const std::vector<float> silence(5 * 48000, 0.0f);
  // Levels of silence stop at a floor of -120 instead of minus infinity. The duration still counts
  // all frames, so a source can be long and yet not valid.
  const auto quiet = measure({silence, silence}, rate);
  EXPECT_FALSE(quiet.valid);
  EXPECT_EQ(quiet.integratedLufs, -120.0);
  EXPECT_EQ(quiet.samplePeakDbfs, -120.0);
  EXPECT_EQ(quiet.truePeakDbtp, -120.0);
  EXPECT_EQ(quiet.stereoCorrelation, 1.0);
  EXPECT_EQ(quiet.sideSharePercent, 0.0);
  EXPECT_EQ(quiet.lowEndSharePercent, 0.0);
  EXPECT_NEAR(quiet.durationSeconds, 5.0, 1e-12);
}

TEST(MasteringProfiler, ReplacedSamplesLowerTheConfidenceByTheirShare) {
  const double rate = 48000.0;
  // Short-term blocks of 3 s, one second apart, fit 12 - 3 + 1 = 10 times; gated blocks of four
  // hops fit 120 - 3 = 117 times.
  auto x = corvane::test::sine(1000.0, rate, 12 * 48000, 0.5);
  // 12 s: ten short-term blocks, over 100 gated blocks, over 10 s: full weight before the penalty.
  EXPECT_EQ(measure({x, x}, rate).confidence, 1.0);
  std::size_t replaced = 0;
  // Every hundredth sample is spoiled, 5760 of 576000, alternately too large and not a number.
  // Both kinds count as replaced, so the confidence falls to 0.99.
  for (std::size_t n = 0; n < x.size(); n += 100, ++replaced)
    x[n] = (replaced % 2 == 0) ? 100.0f : std::numeric_limits<float>::quiet_NaN();
  const auto r = measure({x, x}, rate);
  EXPECT_NEAR(r.confidence, 1.0 - static_cast<double>(replaced) / static_cast<double>(x.size()), 1e-12);
  EXPECT_NEAR(r.samplePeakDbfs, 20.0 * std::log10(64.0), 1e-9) << "clamped to 64";
}

TEST(MasteringProfiler, BlockSizeAndEmptyChannelsDoNotChangeTheResult) {
  const double rate = 44100.0;
  const auto l = corvane::test::whiteNoise(5 * 44100, 0.4, 1);
  const auto r = corvane::test::whiteNoise(5 * 44100, 0.2, 2);
  const auto whole = measure({l, r}, rate, l.size());
  // Equality to the last bit means that filter states, hop positions and sums must carry over
  // between calls. The sizes cover single samples, lengths that drift against the hop, and 4410,
  // exactly one hop at this rate.
  for (const std::size_t block : {1u, 255u, 257u, 4410u}) {
    const auto chunked = measure({l, r}, rate, block);
    EXPECT_EQ(chunked.integratedLufs, whole.integratedLufs) << block;
    EXPECT_EQ(chunked.truePeakDbtp, whole.truePeakDbtp) << block;
    EXPECT_EQ(chunked.stereoCorrelation, whole.stereoCorrelation) << block;
  }
  MasteringProfiler p;
  ASSERT_TRUE(p.prepare(rate));
  p.beginFullSourceCapture();
  // An empty second channel must be taken as a mono source, not as a silent right channel.
  p.process(l, {});
  p.finishFullSourceCapture();
  const auto mono = measure({l}, rate);
  EXPECT_EQ(p.result().integratedLufs, mono.integratedLufs);
  EXPECT_EQ(p.result().truePeakDbtp, mono.truePeakDbtp);
  EXPECT_EQ(p.result().stereoCorrelation, 1.0);
}

TEST(MasteringProfiler, Lifecycle) {
  const auto x = corvane::test::sine(1000.0, 48000.0, 48000, 0.5);
  MasteringProfiler p;
  // After a refused rate the other calls must do no harm, and the same object must still accept a
  // good rate below. NaN needs its own case because every ordered comparison with it is false.
  for (const double bad : {7999.0, 768001.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_FALSE(p.prepare(bad)) << bad;
    p.beginFullSourceCapture();
    p.process(x);
    p.finishFullSourceCapture();
    EXPECT_FALSE(p.isPrepared());
    EXPECT_FALSE(p.result().valid);
  }
  ASSERT_TRUE(p.prepare(48000.0));
  // Never begun: nothing is measured and the finish delivers the reset result.
  p.process(x);
  p.finishFullSourceCapture();
  EXPECT_FALSE(p.result().valid);
  EXPECT_EQ(p.result().durationSeconds, 0.0);

  // The finish without a begin must not block a later capture: this one starts without another
  // prepare.
  p.beginFullSourceCapture();
  EXPECT_TRUE(p.isCapturing());
  p.process(x);
  p.finishFullSourceCapture();
  EXPECT_TRUE(p.isFinalized());
  // Kept as a copy, so the comparisons below would notice a change made by the later calls.
  const auto first = p.result();
  EXPECT_TRUE(first.valid);
  p.process(x);  // ignored once finalized
  p.finishFullSourceCapture();
  EXPECT_EQ(p.result().durationSeconds, first.durationSeconds);
  EXPECT_EQ(p.result().integratedLufs, first.integratedLufs);

  p.reset();
  EXPECT_FALSE(p.isCapturing());
  EXPECT_FALSE(p.isFinalized());
  EXPECT_FALSE(p.result().valid);
}

TEST(MasteringProfiler, MeasuringAllocatesNothing) {
  const auto l = corvane::test::whiteNoise(4 * 48000, 0.4, 5);
  MasteringProfiler p;
  ASSERT_TRUE(p.prepare(48000.0));
  // Set after the signal and prepare(), which may allocate; from here on the count must stay at 0.
  corvane::test::AllocationTrap trap;
  p.beginFullSourceCapture();
  p.process(l, l);
  // Switching from two channels to one within a capture takes the mono path too, under the same
  // trap.
  p.process(l);
  p.finishFullSourceCapture();
  p.reset();
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
