// The detector's difference function is built from block sums that overlapping frames share. These
// tests hold it against a frozen copy of the earlier whole-run form (each lag one sum over all its
// stride terms) over rates, frame lengths, hops and signals, and check that taking block sums over
// from the previous frame changes no bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "analysis/KeyEstimator.h"
#include "analysis/LagSums.h"
#include "analysis/YinPitchDetector.h"

namespace corvane::analysis {

/** Runs a frame one step at a time and shows the raw difference function of the whole frame and of
    its newest part at the moment they are complete, before their normalisation. */
struct YinPitchDetectorTestAccess {
  struct Part {
    double* d;
    std::uint64_t lastLag;
    std::span<const float> samples;
  };

  template <typename Hook>
  static PitchEstimate run(YinPitchDetector& detector, std::span<const float> frame, const std::uint64_t* position,
                           Hook&& hook) {
    if (position != nullptr)
      detector.beginProcess(frame, *position);
    else
      detector.beginProcess(frame);
    bool wholeSeen = false, recentSeen = false;
    while (!detector.processSlice(1)) {
      if (!wholeSeen && detector.state_ == YinPitchDetector::kNormalise && detector.step_ == 1) {
        wholeSeen = true;
        if (detector.whole_.finiteCount == frame.size())
          hook(Part{detector.primary_.data(), detector.longestLag_, frame});
      }
      if (!recentSeen && detector.state_ == YinPitchDetector::kRecentNormalise && detector.step_ == 1) {
        recentSeen = true;
        if (detector.recentStats_.finiteCount == detector.recentLength_)
          hook(Part{detector.recent_.data(), detector.recentLongestLag_, frame.last(detector.recentLength_)});
      }
    }
    return detector.processResult();
  }

  /** Whether the last frame took block sums over from its predecessor, for the whole frame and
      for its newest part. */
  static std::pair<bool, bool> tookBlocksOver(const YinPitchDetector& detector) {
    return {detector.wholeBlocks_.shift < detector.wholeBlocks_.slots,
            detector.recentBlocks_.shift < detector.recentBlocks_.slots};
  }

  /** The normalised difference function of the whole frame, once the frame is done. */
  static std::span<const double> normalised(const YinPitchDetector& detector) {
    return {detector.primary_.data(), detector.longestLag_ + 1};
  }
};

}  // namespace corvane::analysis

namespace {

using corvane::analysis::KeyEstimator;
using corvane::analysis::PitchEstimate;
using corvane::analysis::YinPitchDetector;
using Access = corvane::analysis::YinPitchDetectorTestAccess;
namespace ls = corvane::analysis::lagsums;

/** Frozen copy of the earlier difference function of a clean span: the samples regrouped by stride
    phase, every lag one sum over all its stride terms, divided by their count. */
std::vector<double> wholeRunDifferences(std::span<const float> x, std::uint64_t lastLag) {
  const std::uint64_t length = x.size();
  const std::uint64_t stride = std::max<std::uint64_t>(1, (length + 255) / 256);
  const std::uint64_t planeSize = (length + stride - 1) / stride;
  const std::uint64_t fullPlanes = length % stride == 0 ? stride : length % stride;
  std::vector<double> planes(stride * planeSize + ls::kReadPast, 0.0);
  for (std::uint64_t k = 0; k < length; ++k) planes[k % stride * planeSize + k / stride] = x[k];
  std::vector<double> d(lastLag + 1, 0.0);
  for (std::uint64_t tau = 1; tau <= lastLag; ++tau) {
    const std::uint64_t phase = tau % stride, q = tau / stride;
    const std::uint64_t available = phase < fullPlanes ? planeSize : planeSize - 1;
    const std::uint64_t count = available > q ? available - q : 0;
    d[tau] = count > 0 ? ls::squaredDifferenceSum(planes.data(), planes.data() + phase * planeSize + q, count) /
                             static_cast<double>(count)
                       : 0.0;
  }
  return d;
}

bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

bool sameBits(const PitchEstimate& a, const PitchEstimate& b) {
  return sameBits(a.frequencyHz, b.frequencyHz) && sameBits(a.midiNote, b.midiNote) &&
         sameBits(a.confidence, b.confidence) && sameBits(a.levelDb, b.levelDb) &&
         sameBits(a.periodicity, b.periodicity) && a.voiced == b.voiced;
}

enum class Material { voice, noiseAndSilence, octaveJumps, steadyTone };

/** Minutes-long material in miniature: a sung line with vibrato, breath and pauses; noise bursts
    between silences; a tone jumping by octaves; a steady tone (exact repeats make exact ties). */
std::vector<float> material(Material kind, double rate, double seconds, std::uint32_t seed) {
  const auto n = static_cast<std::size_t>(seconds * rate);
  std::vector<float> x(n);
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  double phase = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    double v = 0.0;
    switch (kind) {
      case Material::voice: {
        static constexpr double kNotes[] = {57.0, 60.0, 64.0, 62.0, 67.0, 59.0};
        const double midi =
            kNotes[static_cast<std::size_t>(t / 0.37) % 6] + 0.5 * std::sin(2.0 * std::numbers::pi * 5.3 * t);
        phase += 2.0 * std::numbers::pi * 440.0 * std::exp2((midi - 69.0) / 12.0) / rate;
        const bool pause = std::fmod(t, 1.9) > 1.6;
        v = pause ? 0.0 : 0.3 * std::sin(phase) + 0.14 * std::sin(2.0 * phase) + 0.06 * std::sin(3.0 * phase);
        v += 0.004 * gauss(rng);
        break;
      }
      case Material::noiseAndSilence:
        v = std::fmod(t, 0.5) < 0.2 ? 0.2 * gauss(rng) : (std::fmod(t, 0.5) < 0.35 ? 0.0 : 1e-5 * gauss(rng));
        break;
      case Material::octaveJumps: {
        const double f = (static_cast<std::size_t>(t / 0.23) % 2 == 0) ? 110.0 : 220.0;
        phase += 2.0 * std::numbers::pi * f / rate;
        v = 0.25 * std::sin(phase) + 0.2 * std::sin(2.0 * phase) + 0.002 * gauss(rng);
        break;
      }
      case Material::steadyTone:
        v = 0.4 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i % 64) / 64.0);
        break;
    }
    x[i] = static_cast<float>(v);
  }
  return x;
}

struct Deviation {
  double difference = 0.0;  // largest |new - old| / old over every lag of every clean span
  double hz = 0.0, cents = 0.0, confidence = 0.0, periodicity = 0.0;
  std::size_t voicingFlips = 0, keyChanges = 0, frames = 0, lagsCompared = 0;
};

/** Frames at every hop of `x` (every third one skipped, as a busy analyser drops frames), through a
    detector told where each frame starts and one fed the frozen whole-run difference function. */
Deviation compareWithWholeRunForm(const std::vector<float>& x, double rate, std::uint64_t frame, std::uint64_t hop) {
  YinPitchDetector blocked, wholeRun;
  blocked.prepare(rate, frame);
  wholeRun.prepare(rate, frame);
  KeyEstimator blockedKey, wholeRunKey;
  Deviation dev;
  const double dt = static_cast<double>(hop) / rate;
  for (std::uint64_t start = 0, k = 0; start + frame <= x.size(); start += hop, ++k) {
    if (k % 3 == 2) continue;
    const std::span<const float> f(x.data() + start, frame);
    const PitchEstimate a = Access::run(blocked, f, &start, [&](const Access::Part& part) {
      const auto old = wholeRunDifferences(part.samples, part.lastLag);
      for (std::uint64_t tau = 1; tau <= part.lastLag; ++tau) {
        const double scale = std::max(std::abs(old[tau]), 1e-300);
        dev.difference = std::max(dev.difference, std::abs(part.d[tau] - old[tau]) / scale);
        ++dev.lagsCompared;
      }
    });
    const PitchEstimate b = Access::run(wholeRun, f, nullptr, [&](const Access::Part& part) {
      const auto old = wholeRunDifferences(part.samples, part.lastLag);
      std::copy(old.begin() + 1, old.end(), part.d + 1);
    });
    dev.hz = std::max(dev.hz, std::abs(a.frequencyHz - b.frequencyHz));
    dev.cents = std::max(dev.cents, 100.0 * std::abs(a.midiNote - b.midiNote));
    dev.confidence = std::max(dev.confidence, std::abs(a.confidence - b.confidence));
    dev.periodicity = std::max(dev.periodicity, std::abs(a.periodicity - b.periodicity));
    dev.voicingFlips += a.voiced != b.voiced ? 1 : 0;
    blockedKey.update(a.voiced ? a.midiNote : 0.0, a.voiced ? a.confidence : 0.0, dt);
    wholeRunKey.update(b.voiced ? b.midiNote : 0.0, b.voiced ? b.confidence : 0.0, dt);
    const auto ka = blockedKey.estimate(), kb = wholeRunKey.estimate();
    dev.keyChanges += (ka.tonic != kb.tonic || ka.minor != kb.minor || ka.valid != kb.valid ||
                       std::abs(ka.confidence - kb.confidence) > 1e-9)
                          ? 1
                          : 0;
    ++dev.frames;
  }
  return dev;
}

struct StreamCase {
  double rate;
  std::uint64_t frame;
  std::uint64_t hop;
};

// The live analyser's 1024/128 at 24 kHz, the probe's 2048/256 at 48 kHz, hops that are and are not
// a multiple of the block span, frames whose stride is 1, odd lengths, and the extreme rates.
constexpr StreamCase kStreams[] = {
    {24000.0, 1024, 128}, {48000.0, 2048, 256}, {8000.0, 256, 32},      {16000.0, 300, 64},
    {44100.0, 1024, 100}, {96000.0, 4096, 512}, {192000.0, 4096, 1024}, {22050.0, 777, 96},
};

TEST(YinOverlappingFrames, BlockSumsMatchTheWholeRunFormAndNoReadingFlips) {
  Deviation worst;
  for (const auto& c : kStreams) {
    for (const auto kind : {Material::voice, Material::noiseAndSilence, Material::octaveJumps, Material::steadyTone}) {
      const auto x = material(kind, c.rate, 3.0, 7);
      const Deviation dev = compareWithWholeRunForm(x, c.rate, c.frame, c.hop);
      SCOPED_TRACE(::testing::Message() << c.rate << " Hz, frame " << c.frame << ", hop " << c.hop << ", material "
                                        << static_cast<int>(kind));
      ASSERT_GT(dev.frames, 20u);
      // Sums of squares in another order: a few units in the last place, never more.
      EXPECT_LT(dev.difference, 1e-13);
      EXPECT_LT(dev.hz, 1e-9);
      EXPECT_LT(dev.cents, 1e-9);
      EXPECT_LT(dev.confidence, 1e-9);
      EXPECT_LT(dev.periodicity, 1e-9);
      EXPECT_EQ(dev.voicingFlips, 0u);
      EXPECT_EQ(dev.keyChanges, 0u);
      if (kind != Material::noiseAndSilence) {
        EXPECT_GT(dev.lagsCompared, 0u);
      }
      worst.difference = std::max(worst.difference, dev.difference);
      worst.hz = std::max(worst.hz, dev.hz);
      worst.cents = std::max(worst.cents, dev.cents);
      worst.confidence = std::max(worst.confidence, dev.confidence);
      worst.frames += dev.frames;
    }
  }
  std::printf("worst over %zu frames: difference %.3g (relative), %.3g Hz, %.3g cents, confidence %.3g\n", worst.frames,
              worst.difference, worst.hz, worst.cents, worst.confidence);
}

/** Told the stream positions, the detector takes block sums over from the previous frame; told
    positions that never allow it, or that lie, it sums more of them afresh. Every bit must agree;
    and told nothing, it sums each lag in one run, bit for bit as before. */
TEST(YinOverlappingFrames, TakingBlocksOverChangesNoBit) {
  for (const auto& c : kStreams) {
    const auto x = material(Material::voice, c.rate, 2.0, 11);
    YinPitchDetector told, untold, misled, oneRun;
    for (auto* d : {&told, &untold, &misled, &oneRun}) d->prepare(c.rate, c.frame);
    std::vector<double> toldD, untoldD;
    std::size_t frames = 0, tookOver = 0, tookOverRecent = 0, misledTookOver = 0;
    for (std::uint64_t start = 0, k = 0; start + c.frame <= x.size(); start += c.hop, ++k) {
      if (k % 5 == 3) continue;  // a dropped frame: the next one moved by two hops
      const std::span<const float> f(x.data() + start, c.frame);
      toldD.clear();
      untoldD.clear();
      const auto keep = [](std::vector<double>& to) {
        return [&to](const Access::Part& part) { to.insert(to.end(), part.d + 1, part.d + part.lastLag + 1); };
      };
      const PitchEstimate a = Access::run(told, f, &start, keep(toldD));
      const std::uint64_t never = 0;  // no frame lies after another
      const PitchEstimate b = Access::run(untold, f, &never, keep(untoldD));
      const PitchEstimate o = Access::run(oneRun, f, nullptr, [&](const Access::Part& part) {
        const auto old = wholeRunDifferences(part.samples, part.lastLag);
        for (std::uint64_t tau = 1; tau <= part.lastLag; ++tau) ASSERT_TRUE(sameBits(part.d[tau], old[tau])) << tau;
      });
      (void)o;  // the one-run readings are the whole-run form's, checked above
      // Every other position off by a hop: the overlap check must refuse what does not match.
      const std::uint64_t claimed = start + (k % 2) * c.hop;
      const PitchEstimate m = Access::run(misled, f, &claimed, [](const Access::Part&) {});
      ASSERT_EQ(toldD.size(), untoldD.size());
      for (std::size_t i = 0; i < toldD.size(); ++i) ASSERT_TRUE(sameBits(toldD[i], untoldD[i])) << start << " " << i;
      ASSERT_TRUE(sameBits(a, b)) << start;
      ASSERT_TRUE(sameBits(a, m)) << start;
      const auto [whole, recent] = Access::tookBlocksOver(told);
      tookOver += whole ? 1 : 0;
      tookOverRecent += recent ? 1 : 0;
      const auto [misledWhole, misledRecent] = Access::tookBlocksOver(misled);
      misledTookOver += misledWhole || misledRecent ? 1 : 0;
      ++frames;
    }
    // A hop that is a whole number of block spans (16 stride terms) lets most frames take over.
    const auto span = [](std::uint64_t length) { return 16 * std::max<std::uint64_t>(1, (length + 255) / 256); };
    if (c.hop % span(c.frame) == 0) {
      EXPECT_GT(tookOver, frames / 2) << c.rate;
    }
    if (c.hop % span(c.frame / 2) == 0) {
      EXPECT_GT(tookOverRecent, frames / 3) << c.rate;
    }
    if (c.hop % span(c.frame) != 0 && c.hop % span(c.frame / 2) != 0) {
      EXPECT_EQ(tookOver + tookOverRecent, 0u);
    }
    EXPECT_LT(misledTookOver, tookOver + tookOverRecent + 1) << c.rate;
  }
}

/** A frame with period 2P whose dip at P sits on the absolute threshold: a tone of period P, a
    weaker one of period 2P (`sub`) and noise (`noise`) that keeps the dip at 2P a little under the
    threshold, so the first dip under it moves from P to 2P, an octave, as the dip at P rises
    through it. */
std::vector<float> octaveEdgeFrame(double sub, double noise) {
  constexpr std::size_t kLength = 1024;
  constexpr double kPeriod = 100.0;
  std::mt19937 rng(5);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<float> x(kLength);
  for (std::size_t i = 0; i < kLength; ++i) {
    const double t = static_cast<double>(i);
    x[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * t / kPeriod) +
                              sub * std::sin(2.0 * std::numbers::pi * t / (2.0 * kPeriod) + 0.4) + noise * gauss(rng));
  }
  return x;
}

struct EdgeReading {
  PitchEstimate blocked, wholeRun;
  double dipAtP = 0.0, dipAt2P = 0.0;  // normalised, by the whole-run form
};

EdgeReading readEdge(double sub, double noise) {
  const auto x = octaveEdgeFrame(sub, noise);
  YinPitchDetector blocked, wholeRun;
  blocked.prepare(24000.0, x.size());
  wholeRun.prepare(24000.0, x.size());
  EdgeReading r;
  const std::uint64_t start = 0;
  r.blocked = Access::run(blocked, x, &start, [](const Access::Part&) {});
  r.wholeRun = Access::run(wholeRun, x, nullptr, [](const Access::Part& part) {
    const auto old = wholeRunDifferences(part.samples, part.lastLag);
    std::copy(old.begin() + 1, old.end(), part.d + 1);
  });
  const auto d = Access::normalised(wholeRun);
  r.dipAtP = *std::min_element(d.begin() + 97, d.begin() + 104);
  r.dipAt2P = *std::min_element(d.begin() + 194, d.begin() + 207);
  return r;
}

/** Bisects `value` in [lo, hi] until `above(value)` changes between two neighbouring doubles or the
    frame's float samples stop changing; returns the last values below and above. */
template <typename Above>
std::pair<double, double> bisect(double lo, double hi, Above&& above) {
  for (int i = 0; i < 200 && std::nextafter(lo, hi) < hi; ++i) {
    const double mid = 0.5 * (lo + hi);
    (above(mid) ? hi : lo) = mid;
  }
  return {lo, hi};
}

/** The decision a rounding difference could flip: a dip compared with the absolute threshold (and
    likewise the octave margin, the voicing threshold and exact ties between lags, where the lowest
    lag wins). The block sums and the whole-run sums differ by a few units in the last place, so
    only a dip within about 1e-15 of the threshold could go the other way. Here the dip at P is
    brought as close to the threshold as float samples allow, from both sides, where the reading
    jumps an octave: both forms must make the same choice on each side. */
TEST(YinOverlappingFrames, ADipOnTheThresholdIsJudgedAlikeOnBothSides) {
  constexpr double kThreshold = 0.14;
  // Noise that leaves the dip at 2P at about 0.125: under the threshold, yet too shallow for the
  // octave check to prefer it to a dip at P just under the threshold.
  const double noise = bisect(0.0, 0.2, [](double n) { return readEdge(0.06, n).dipAt2P > 0.125; }).first;
  const auto [below, above] = bisect(0.0, 0.3, [&](double sub) { return readEdge(sub, noise).dipAtP > kThreshold; });
  const EdgeReading under = readEdge(below, noise), over = readEdge(above, noise);
  ASSERT_LT(under.dipAtP, kThreshold);
  ASSERT_GE(over.dipAtP, kThreshold);
  ASSERT_LT(over.dipAt2P, kThreshold);
  std::printf("dip at P: %.17g below, %.17g above the threshold; %.6g Hz and %.6g Hz\n", under.dipAtP, over.dipAtP,
              under.wholeRun.frequencyHz, over.wholeRun.frequencyHz);
  // The edge is real: the reading changes octave across it.
  EXPECT_GT(std::abs(std::log2(under.wholeRun.frequencyHz / over.wholeRun.frequencyHz)), 0.9);
  for (const EdgeReading* r : {&under, &over}) {
    EXPECT_NEAR(r->blocked.frequencyHz, r->wholeRun.frequencyHz, 1e-9);
    EXPECT_NEAR(r->blocked.confidence, r->wholeRun.confidence, 1e-9);
    EXPECT_EQ(r->blocked.voiced, r->wholeRun.voiced);
  }
}

}  // namespace
