/*
 * Exercises a map of bass hits that is built in one pass and read afterwards. The order of calls
 * is prepare, beginCapture, capture in consecutive blocks, then finalize, after which the hits and
 * the correction at a sample position can be read. Synthetic kicks of alternating loudness give
 * known onsets, level differences and corrections. Other cases break the order, the positions or
 * the block sizes and check that the capture is refused, and that a failed capture stays failed
 * until a new one begins.
 */
#include "dsp/BassHitMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/support/AllocationTrap.h"

namespace corvane::dsp {
namespace {

constexpr double kRate = 48000.0;

/** Kicks: a 55 Hz sine with a 2 ms rise and an 80 ms decay, 250 ms long, starting every `period`
    seconds from 0.5 s on, with amplitudes cycling through `amplitudes`. */
std::vector<float> kicks(int count, double period, const std::vector<double>& amplitudes, double rate = kRate) {
  // Half a second of silence leads and trails the kicks, so the last one fits whole: 40 kicks at
  // 0.5 s make 21 s.
  const auto total = static_cast<std::size_t>((0.5 + period * count + 0.5) * rate);
  std::vector<float> x(total, 0.0f);
  for (int k = 0; k < count; ++k) {
    const auto start = static_cast<std::size_t>((0.5 + period * k) * rate);
    const double a = amplitudes[static_cast<std::size_t>(k) % amplitudes.size()];
    for (std::size_t n = 0; n < static_cast<std::size_t>(0.25 * rate); ++n) {
      const double t = static_cast<double>(n) / rate;
      const double env = std::min(t / 0.002, 1.0) * std::exp(-t / 0.08);
      // Samples are assigned, not added, so a period shorter than 0.25 s would cut a kick off at
      // the next one. The periods used here are 0.5 s and longer.
      x[start + n] = static_cast<float>(a * env * std::sin(2.0 * std::numbers::pi * 55.0 * t));
    }
  }
  return x;
}

// Captures a whole recording and returns the map before finalize, which is left to the caller. The
// checks are EXPECT because ASSERT cannot be used in a function that returns a value.
BassHitMap capturedMap(const std::vector<float>& x, long long startPosition = 0, std::size_t block = 512) {
  BassHitMap map;
  EXPECT_TRUE(map.prepare(kRate, static_cast<double>(x.size()) / kRate + 1.0));
  EXPECT_TRUE(map.beginCapture());
  for (std::size_t s = 0; s < x.size(); s += block) {
    const std::size_t n = std::min(block, x.size() - s);
    // Positions advance by exactly the samples already delivered; a gap would fail the capture.
    EXPECT_TRUE(map.captureMono(std::span<const float>(x.data() + s, n), startPosition + static_cast<long long>(s)));
  }
  return map;
}

TEST(BassHitMap, PrepareRefusesUnusableRatesAndDurations) {
  struct Case {
    double rate, seconds;
    bool ok;
  };
  // The pairs sit on the limits: 1800 s passes and 1800.5 s does not, 8000 Hz passes and 7999 Hz
  // does not. NaN must be refused as a rate and as a duration.
  const Case cases[] = {{48000.0, 1800.0, true}, {48000.0, 1800.5, false}, {48000.0, 0.0, false},
                        {48000.0, -1.0, false},  {48000.0, NAN, false},    {7999.0, 10.0, false},
                        {768001.0, 10.0, false}, {NAN, 10.0, false},       {8000.0, 0.001, true}};
  for (const auto& c : cases) {
    BassHitMap map;
    EXPECT_EQ(map.prepare(c.rate, c.seconds), c.ok) << c.rate << " " << c.seconds;
    EXPECT_EQ(map.prepared(), c.ok);
  }
}

TEST(BassHitMap, AlternatingKicksGetCorrectionsTowardTheMedian) {
  const auto x = kicks(40, 0.5, {0.8, 0.5});
  // Starting at 1000 instead of 0 shows that onsets are reported as positions on the caller's
  // timeline, not as offsets into the capture.
  auto map = capturedMap(x, 1000);
  {
    test::AllocationTrap trap;
    EXPECT_TRUE(map.finalize());
    EXPECT_EQ(trap.count(), 0u);
  }
  ASSERT_TRUE(map.ready());
  ASSERT_EQ(map.hitCount(), 40u);
  const auto hits = map.hits();
  // About 4.08 dB.
  const double step = 20.0 * std::log10(0.8 / 0.5);  // the loud kick's level over the soft one's
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const auto kickStart = 1000 + static_cast<std::int64_t>((0.5 + 0.5 * static_cast<double>(i)) * kRate);
    EXPECT_GE(hits[i].onsetSample, kickStart) << i;
    EXPECT_LE(hits[i].onsetSample, kickStart + static_cast<std::int64_t>(0.05 * kRate)) << i;
    EXPECT_GE(hits[i].peakSample, hits[i].onsetSample);
    if (i >= 2) {
      // Even hits are the loud ones, so the level rises by the step going into them and falls by
      // it going into odd hits.
      EXPECT_NEAR(hits[i].peakLevelDb - hits[i - 1].peakLevelDb, i % 2 == 0 ? step : -step, 0.05);
    }
  }
  // Twenty loud and twenty soft: the median lies halfway, each hit moves 0.4 of its distance.
  const double loud = hits[2].peakLevelDb, soft = hits[3].peakLevelDb;
  EXPECT_NEAR(map.medianPeakDb(), (loud + soft) / 2.0, 0.05);
  // Half of 4.08 dB is 2.04 dB, and 0.4 of that is 0.82 dB: down for the loud hits, up for the
  // soft ones.
  for (std::size_t i = 0; i < hits.size(); ++i)
    EXPECT_NEAR(hits[i].correctionDb, 0.4 * (i % 2 == 0 ? -step / 2.0 : step / 2.0), 0.03) << i;
}

TEST(BassHitMap, CorrectionRisesAfterTheAttackAndBridgesToTheNextHit) {
  const auto x = kicks(24, 0.5, {0.8, 0.5});  // 500 ms apart: within the 640 ms bridge
  auto map = capturedMap(x);
  ASSERT_TRUE(map.finalize());
  const auto hits = map.hits();
  const auto& h = hits[5];
  const double c = h.correctionDb;
  // Without a correction of real size, the checks below would hold trivially at zero.
  ASSERT_GT(std::abs(c), 0.5);
  // At 48 kHz a millisecond is 48 samples.
  const auto at = [&](double ms) { return map.correctionDbAt(h.onsetSample + std::llround(ms * 48.0)); };
  EXPECT_EQ(at(0.0), 0.0);
  EXPECT_EQ(at(12.0), 0.0);               // the attack passes untouched
  EXPECT_NEAR(at(13.0), c * 0.5, 1e-12);  // halfway through the 2 ms smooth step
  EXPECT_EQ(at(14.0), c);
  EXPECT_EQ(at(80.0), c);
  // Bridged: held until 12 ms before the next onset, then a smooth fade to 0 at that onset.
  const auto toNext = [&](double ms) { return map.correctionDbAt(hits[6].onsetSample - std::llround(ms * 48.0)); };
  EXPECT_EQ(toNext(12.0), c);
  EXPECT_NEAR(toNext(6.0), c * 0.5, 1e-12);
  // One sample before the onset the fade has 1 of its 576 samples left. The smooth step t * t * (3
  // - 2t) at t = 1 / 576 leaves about 0.000009 of the correction.
  EXPECT_NEAR(toNext(1.0 / 48.0), c * (3.0 - 2.0 / 576.0) / 576.0 / 576.0, 1e-12);
  // Before the first onset nothing.
  EXPECT_EQ(map.correctionDbAt(hits[0].onsetSample - 1), 0.0);
}

TEST(BassHitMap, CorrectionReleasesWhenTheNextHitIsFar) {
  // Hit 4 is a loud one, so its correction is negative; the release is the same for either sign.
  const auto x = kicks(20, 0.8, {0.8, 0.5});  // 800 ms apart: beyond the bridge
  auto map = capturedMap(x);
  ASSERT_TRUE(map.finalize());
  const auto& h = map.hits()[4];
  const double c = h.correctionDb;
  const auto at = [&](double ms) { return map.correctionDbAt(h.onsetSample + std::llround(ms * 48.0)); };
  EXPECT_EQ(at(80.0), c);
  EXPECT_NEAR(at(86.0), c * 0.5, 1e-12);  // 12 ms smooth release after the 80 ms hold
  EXPECT_EQ(at(92.0), 0.0);
  // The next onset is still 400 ms away, and the correction does not come back before it.
  EXPECT_EQ(at(400.0), 0.0);
}

TEST(BassHitMap, FewerThanSixteenHitsLeaveEveryCorrectionAtZero) {
  const auto x = kicks(10, 0.5, {0.8, 0.5});
  auto map = capturedMap(x);
  EXPECT_FALSE(map.finalize());
  EXPECT_FALSE(map.ready());
  EXPECT_EQ(map.medianPeakDb(), -160.0);
  // A stride of 97 samples scans the whole recording, kicks and pauses alike, without asking for
  // each sample.
  for (long long p = 0; p < static_cast<long long>(x.size()); p += 97) ASSERT_EQ(map.correctionDbAt(p), 0.0);
  EXPECT_FALSE(map.finalize());  // a second finalize gives the first answer
}

TEST(BassHitMap, ACaptureThatSkipsAPositionFailsAndStaysFailed) {
  const auto x = kicks(20, 0.5, {0.8, 0.5});
  BassHitMap map;
  ASSERT_TRUE(map.prepare(kRate, 20.0));
  ASSERT_TRUE(map.beginCapture());
  const std::span<const float> all(x);
  // The first block sets the origin: after 1000 samples from 500 the next block must start at
  // 1500.
  EXPECT_TRUE(map.captureMono(all.subspan(0, 1000), 500));
  EXPECT_FALSE(map.captureMono(all.subspan(1000, 1000), 500 + 1001));  // skips one sample
  EXPECT_TRUE(map.failed());
  EXPECT_FALSE(map.captureMono(all.subspan(1000, 1000), 500 + 1000));  // the right position now
  EXPECT_FALSE(map.finalize());
  EXPECT_FALSE(map.ready());
  EXPECT_TRUE(map.beginCapture());  // only a new capture clears it
  EXPECT_FALSE(map.failed());
}

TEST(BassHitMap, InconsistentBlocksFailTheCapture) {
  std::vector<float> a(100, 0.1f), b(99, 0.1f);
  struct Case {
    const char* what;
    bool (*run)(BassHitMap&, const std::vector<float>&, const std::vector<float>&);
  };
  // Each case returns the result of its last capture call, which must be false. The overflow case
  // starts 10 below the largest position and brings 100 samples, so its end cannot be represented.
  const Case cases[] = {
      {"stereo spans of different sizes",
       [](BassHitMap& m, const auto& l, const auto& r) { return m.captureStereo(l, r, 0); }},
      {"mono after stereo",
       [](BassHitMap& m, const auto& l, const auto&) { return m.captureStereo(l, l, 0) && m.captureMono(l, 100); }},
      {"block beyond the capacity",
       [](BassHitMap& m, const auto&, const auto&) {
         // Two seconds of samples against the one second that was prepared.
         std::vector<float> big(48000 * 2, 0.0f);
         return m.captureMono(big, 0);
       }},
      {"position overflow", [](BassHitMap& m, const auto& l,
                               const auto&) { return m.captureMono(l, std::numeric_limits<long long>::max() - 10); }},
  };
  // A fresh map per case is needed because a failure sticks.
  for (const auto& c : cases) {
    BassHitMap map;
    ASSERT_TRUE(map.prepare(kRate, 1.0));
    ASSERT_TRUE(map.beginCapture());
    EXPECT_FALSE(c.run(map, a, b)) << c.what;
    EXPECT_TRUE(map.failed()) << c.what;
  }
}

TEST(BassHitMap, CaptureIsRefusedWithoutBeginAndStereoMatchesMono) {
  BassHitMap idle;
  ASSERT_TRUE(idle.prepare(kRate, 5.0));
  std::vector<float> x(100, 0.1f);
  EXPECT_FALSE(idle.captureMono(x, 0));
  // A capture that never began is refused without counting as failed.
  EXPECT_FALSE(idle.failed());

  // Identical channels give the mono map.
  const auto k = kicks(20, 0.5, {0.8, 0.5});
  auto mono = capturedMap(k);
  BassHitMap stereo;
  ASSERT_TRUE(stereo.prepare(kRate, static_cast<double>(k.size()) / kRate + 1.0));
  ASSERT_TRUE(stereo.beginCapture());
  {
    test::AllocationTrap trap;
    // The whole recording goes in as one block, while the mono map took blocks of 512, so equal
    // onsets also show that the block size does not matter.
    EXPECT_TRUE(stereo.captureStereo(k, k, 0));
    EXPECT_EQ(trap.count(), 0u);
  }
  EXPECT_EQ(mono.finalize(), stereo.finalize());
  ASSERT_EQ(mono.hitCount(), stereo.hitCount());
  for (std::size_t i = 0; i < mono.hitCount(); ++i) EXPECT_EQ(mono.hits()[i].onsetSample, stereo.hits()[i].onsetSample);
}

}  // namespace
}  // namespace corvane::dsp
