/*
 * Checks the step that turns the newest samples of a ring into waveform columns and smoothed
 * decibel levels. The tests fill a MemorySpectrumSource, call refreshFromSource and read the
 * outcome and the resulting arrays; a few call the static helpers directly. A SpectrumRefresh
 * carries samples, levels and the primed state of its smoothing from one call to the next, so the
 * order of writes and refreshes within a test decides what it sees. The expected numbers rest on a
 * frame of 8192 samples, at most 480 columns and a floor of -90 dB.
 */
#include "ui/SpectrumRefresh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

#include "tests/support/AllocationTrap.h"
#include "tests/support/MemorySpectrumSource.h"

namespace corvane::ui {
namespace {

using test::MemorySpectrumSource;
using Outcome = SpectrumRefresh::Outcome;

// With the positive steps used here the values keep rising, so the smallest sample of a span is
// its first and the largest its last; the column tests rely on that. ramp(5000, -0.25f) runs from
// -0.25 to about 0.25, inside full scale, so limiting leaves it as it is.
std::vector<float> ramp(int count, float start = 0.0f, float step = 1.0e-4f) {
  std::vector<float> values(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) values[static_cast<std::size_t>(i)] = start + step * static_cast<float>(i);
  return values;
}

TEST(SpectrumRefresh, AnEmptyFeedShowsSilenceAndStopsAnalysingAfterTheFirstRefresh) {
  MemorySpectrumSource source;
  SpectrumRefresh refresh;
  // Silence still counts as a change here, because this object has shown nothing yet.
  EXPECT_EQ(refresh.refreshFromSource(source, 0), Outcome::displayChanged);
  EXPECT_EQ(refresh.sampleCount(), 0);
  EXPECT_EQ(refresh.columnCount(), 0);
  for (const float db : refresh.smoothedDb()) ASSERT_EQ(db, -90.0f);
  for (const float value : refresh.columnMax()) ASSERT_EQ(value, 0.0f);
  // No repaint after the first: the next refresh finds the same picture, and from then on the
  // same samples are not analysed at all.
  EXPECT_EQ(refresh.refreshFromSource(source, 0), Outcome::displayUnchanged);
  EXPECT_EQ(refresh.refreshFromSource(source, 0), Outcome::samplesUnchanged);
  EXPECT_EQ(refresh.refreshFromSource(source, 0), Outcome::samplesUnchanged);
  // A view without area forgets that its picture is current.
  refresh.markDisplayStale();
  // Not samplesUnchanged: marking the display stale lifts the shortcut, so the same samples are
  // analysed again and the picture is then found equal.
  EXPECT_EQ(refresh.refreshFromSource(source, 0), Outcome::displayUnchanged);
}

TEST(SpectrumRefresh, UnusableFeedsGiveAFlatSilentPicture) {
  struct Case {
    const char* name;
    int capacity;
    double rate;
    bool hasRing;
  };
  for (const auto& c :
       {Case{"no ring", 16384, 48000.0, false}, Case{"no capacity", 0, 48000.0, true},
        Case{"zero rate", 16384, 0.0, true}, Case{"NaN rate", 16384, std::numeric_limits<double>::quiet_NaN(), true},
        Case{"negative rate", 16384, -48000.0, true}}) {
    MemorySpectrumSource source(c.capacity, c.rate);
    source.hasRing = c.hasRing;
    if (c.capacity > 0) source.writeSine(1000.0, 0.5, 9000);
    // Every case claims 9000 published samples, even the one whose ring is not written, so the
    // silence must come from the unusable ring, capacity or rate and not from an empty feed.
    source.position = 9000;
    SpectrumRefresh refresh;
    EXPECT_EQ(refresh.refreshFromSource(source, 1), Outcome::displayChanged) << c.name;
    EXPECT_EQ(refresh.sampleCount(), 0) << c.name;
    EXPECT_EQ(refresh.columnCount(), 0) << c.name;
    EXPECT_FALSE(refresh.isSmoothingPrimed()) << c.name;
    for (const float db : refresh.smoothedDb()) ASSERT_EQ(db, -90.0f) << c.name;
    for (const float value : refresh.samples()) ASSERT_EQ(value, 0.0f) << c.name;
  }
}

TEST(SpectrumRefresh, FiveThousandSamplesFill480ColumnsAndSitCentredInTheFrame) {
  MemorySpectrumSource source;
  const auto values = ramp(5000, -0.25f);
  source.write(values);
  SpectrumRefresh refresh;
  refresh.refreshFromSource(source, 0);
  EXPECT_EQ(refresh.sampleCount(), 5000);
  ASSERT_EQ(refresh.columnCount(), 480);
  // Column c spans samples 5000c/480 up to 5000(c+1)/480: worked out here independently.
  for (int c = 0; c < 480; ++c) {
    // Integer division makes the spans uneven but leaves no gap: column 0 covers samples 0 to 9,
    // column 1 covers 10 to 19, and column 479 covers 4989 to 4999. The end is exclusive, hence
    // end - 1 for the largest value.
    const int begin = 5000 * c / 480, end = 5000 * (c + 1) / 480;
    EXPECT_FLOAT_EQ(refresh.columnMin()[static_cast<std::size_t>(c)], values[static_cast<std::size_t>(begin)]);
    EXPECT_FLOAT_EQ(refresh.columnMax()[static_cast<std::size_t>(c)], values[static_cast<std::size_t>(end - 1)]);
  }
  EXPECT_TRUE(refresh.isSmoothingPrimed());

  // Filled with 1 beforehand, so the zeros checked below prove that loadFrame clears both margins
  // itself.
  std::vector<float> frame(8192, 1.0f);
  SpectrumRefresh::loadFrame(values.data(), 5000, frame.data());
  const double mean = std::accumulate(values.begin(), values.end(), 0.0) / 5000.0;
  // The margin on the left is (8192 - 5000) / 2 = 1596 zeros, so the samples sit at 1596 to 6595.
  // They arrive with their mean removed and no window applied yet.
  EXPECT_EQ(frame[1595], 0.0f);
  EXPECT_NEAR(frame[1596], values[0] - mean, 1.0e-6);
  EXPECT_NEAR(frame[6595], values[4999] - mean, 1.0e-6);
  EXPECT_EQ(frame[6596], 0.0f);
  EXPECT_EQ(frame[0], 0.0f);
  EXPECT_EQ(frame[8191], 0.0f);
}

TEST(SpectrumRefresh, ColumnsFollowTheSampleCountWithAtMostOneSamplePerSpanBelow480) {
  struct Case {
    int samples;
    int columns;
  };
  // The counts around 480 matter most: up to there each sample has its own column, and from 481 on
  // the columns stay at 480 and some hold several samples.
  for (const auto& c : {Case{1, 1}, Case{10, 10}, Case{479, 479}, Case{480, 480}, Case{481, 480}, Case{8192, 480}}) {
    const auto values = ramp(c.samples, 0.0f, 1.0e-3f);
    // The 9 is a value the ramp cannot reach, so a slot past the last column reads 0 only if
    // computeColumns wrote it.
    std::vector<float> low(480, 9.0f), high(480, 9.0f);
    EXPECT_EQ(SpectrumRefresh::computeColumns(values.data(), c.samples, low.data(), high.data()), c.columns);
    if (c.samples <= 480)
      for (int i = 0; i < c.samples; ++i) {
        EXPECT_EQ(low[static_cast<std::size_t>(i)], values[static_cast<std::size_t>(i)]);
        EXPECT_EQ(high[static_cast<std::size_t>(i)], values[static_cast<std::size_t>(i)]);
      }
    for (int i = c.columns; i < 480; ++i) ASSERT_EQ(low[static_cast<std::size_t>(i)], 0.0f);
  }
}

TEST(SpectrumRefresh, TenSamplesGiveTenColumnsAndNoSpectrum) {
  MemorySpectrumSource source;
  source.writeSine(1000.0, 0.8, 10);
  SpectrumRefresh refresh;
  refresh.refreshFromSource(source, 1);
  EXPECT_EQ(refresh.sampleCount(), 10);
  EXPECT_EQ(refresh.columnCount(), 10);
  // Ten samples are enough for columns but leave the smoothing unprimed, so the floor shown here
  // does not become the start of a slow climb later.
  EXPECT_FALSE(refresh.isSmoothingPrimed());
  for (const float db : refresh.smoothedDb()) ASSERT_EQ(db, -90.0f);
}

TEST(SpectrumRefresh, SamplesThatAreNotFiniteReadAsZeroAndOthersAreLimitedToFullScale) {
  MemorySpectrumSource source;
  const float inf = std::numeric_limits<float>::infinity();
  source.write({0.5f, std::numeric_limits<float>::quiet_NaN(), inf, -inf, 3.0f, -2.0f, -0.25f});
  SpectrumRefresh refresh;
  refresh.refreshFromSource(source, 0);
  const std::vector<float> expected{0.5f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, -0.25f};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(refresh.samples()[i], expected[i]) << i;
  // The slot just past the seven written samples is zero, so unused space in the array reads as
  // silence.
  EXPECT_EQ(refresh.samples()[expected.size()], 0.0f);
}

TEST(SpectrumRefresh, ACopyTheWriterMayHaveOvertakenIsDiscarded) {
  // With 8192 samples copied from a 16384 ring, the writer may advance by 8192 - (unpublished)
  // samples during the copy before it can have reached the oldest sample copied.
  struct Case {
    std::int64_t advance;  // how far the published position moves during the copy
    int unpublished;
    bool kept;
  };
  // The boundary is advance + unpublished = 8192: 7936 + 256 is kept and 7937 + 256 is discarded.
  // An advance of -1 stands for a position that moves backwards during the copy, which is
  // discarded whatever the unpublished count.
  for (const auto& c :
       {Case{0, 0, true}, Case{8192, 0, true}, Case{8193, 0, false}, Case{7936, 256, true}, Case{7937, 256, false},
        Case{300, 256, true}, Case{-1, 0, false}, Case{-1, 256, false}, Case{100000, 0, false}}) {
    MemorySpectrumSource source;
    source.unpublished = c.unpublished;
    source.writeSine(440.0, 0.3, 20000);
    SpectrumRefresh refresh;
    ASSERT_EQ(refresh.refreshFromSource(source, 0), Outcome::displayChanged);
    // Taken by value, not as references, so the second refresh can be compared with what stood
    // before it.
    const auto before = refresh.samples();
    const auto levelsBefore = refresh.smoothedDb();

    // New samples at twice the amplitude make a kept copy differ from the first picture; without
    // them a kept copy and a discarded one could look alike.
    source.writeSine(440.0, 0.6, 3000);
    // Casting -1 to an unsigned 64-bit value wraps, and adding it wraps again, so the position
    // ends one lower.
    source.duringCopy = [&] { source.position += static_cast<std::uint64_t>(c.advance); };
    const auto outcome = refresh.refreshFromSource(source, 0);
    if (c.kept) {
      EXPECT_EQ(outcome, Outcome::displayChanged) << c.advance << "/" << c.unpublished;
      EXPECT_NE(refresh.samples(), before);
    } else {
      EXPECT_EQ(outcome, Outcome::discarded) << c.advance << "/" << c.unpublished;
      EXPECT_EQ(refresh.samples(), before);
      EXPECT_EQ(refresh.smoothedDb(), levelsBefore);
    }
  }
}

TEST(SpectrumRefresh, ASineAtABinCentreReadsItsLevelInItsBinAndHalfInEachNeighbour) {
  struct Case {
    double rate;
    int bin;
    double amplitude;
  };
  for (const auto& c : {Case{48000.0, 171, 0.5}, Case{44100.0, 1000, 0.5}, Case{48000.0, 40, 0.25}}) {
    MemorySpectrumSource source(16384, c.rate);
    // The frequency gives a whole number of cycles in the frame: bin 171 at 48000 Hz is 1001.95
    // Hz, which is 171 cycles in 8192 samples. Between two bins the peak would read lower and the
    // neighbours would not be equal.
    source.writeSine(c.bin * c.rate / 8192.0, c.amplitude, 8192);
    SpectrumRefresh refresh;
    refresh.refreshFromSource(source, 1);
    const double level = 20.0 * std::log10(c.amplitude);
    const auto& db = refresh.smoothedDb();
    EXPECT_NEAR(db[static_cast<std::size_t>(c.bin)], level, 0.05) << c.bin;
    // A Hann window's neighbouring bins hold half the amplitude: 6.02 dB lower.
    EXPECT_NEAR(db[static_cast<std::size_t>(c.bin - 1)], level - 6.02, 0.05) << c.bin;
    EXPECT_NEAR(db[static_cast<std::size_t>(c.bin + 1)], level - 6.02, 0.05) << c.bin;
    EXPECT_LT(db[static_cast<std::size_t>(c.bin + 5)], level - 40.0) << c.bin;
  }
}

// Against a slow, obviously correct reference: the windowed, centred frame through a direct DFT in
// double precision, levels by the same scaling and limits, for a full and a part-filled frame.
TEST(SpectrumRefresh, LevelsMatchADirectTransformOfTheWindowedFrame) {
  // 3001 is odd on purpose for the centring: (8192 - 3001) / 2 truncates to 2595, so a reference
  // that rounded up would be one sample out.
  for (const int n : {8192, 3001}) {
    MemorySpectrumSource source;
    juce::Random random(n);
    std::vector<float> samples(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      samples[static_cast<std::size_t>(i)] = 0.3f * std::sin(0.05f * static_cast<float>(i)) +
                                             0.05f * std::sin(1.3f * static_cast<float>(i)) +
                                             0.02f * (random.nextFloat() - 0.5f) + 0.1f;  // and an offset
    source.write(samples);
    SpectrumRefresh refresh;
    refresh.refreshFromSource(source, 1);

    std::vector<double> frame(8192, 0.0), window(8192);
    double windowSum = 0.0, mean = 0.0;
    // The window divides by 8191, so both end points are zero and the sum is 4095.5, not 4096.
    for (int i = 0; i < 8192; ++i)
      windowSum += window[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / 8191.0);
    for (const float s : samples) mean += static_cast<double>(s) / n;
    for (int i = 0; i < n; ++i)
      frame[static_cast<std::size_t>((8192 - n) / 2 + i)] = samples[static_cast<std::size_t>(i)] - mean;
    // Scaling by 8192 / windowSum gives the window a mean gain of 1. A sine filling the frame then
    // peaks at amplitude times n / 2, which the division below turns back into its amplitude.
    for (int i = 0; i < 8192; ++i)
      frame[static_cast<std::size_t>(i)] *= window[static_cast<std::size_t>(i)] * 8192.0 / windowSum;
    int compared = 0;
    // The direct transform costs 8192 steps a bin, so only every seventh is checked, 586 in all.
    for (int k = 0; k <= 4096; k += 7) {
      double re = 0.0, im = 0.0;
      for (int i = 0; i < 8192; ++i) {
        // Reducing k * i modulo 8192 as integers keeps the angle within one turn, so cos and sin
        // lose no precision to large arguments.
        const double angle = -2.0 * std::numbers::pi * static_cast<double>((static_cast<long>(k) * i) % 8192) / 8192.0;
        re += frame[static_cast<std::size_t>(i)] * std::cos(angle);
        im += frame[static_cast<std::size_t>(i)] * std::sin(angle);
      }
      // The lower bound of 1e-9 (-180 dB) keeps the logarithm away from zero; the clamp then
      // applies the display limits.
      const double level = std::clamp(20.0 * std::log10(std::max(std::hypot(re, im) / (n / 2.0), 1.0e-9)), -90.0, 0.0);
      // Near the floor a tiny numeric error is many decibels, so quiet bins only have to stay
      // below -70 dB.
      if (level > -75.0) {
        EXPECT_NEAR(refresh.smoothedDb()[static_cast<std::size_t>(k)], level, 0.02) << "n " << n << " bin " << k;
        ++compared;
      } else {
        EXPECT_LT(refresh.smoothedDb()[static_cast<std::size_t>(k)], -70.0f) << "n " << n << " bin " << k;
      }
    }
    // Guards against a pass in which nearly every bin took the loose branch.
    EXPECT_GT(compared, 100) << n;
  }
}

TEST(SpectrumRefresh, LevelsRiseFastAndFallSlowly) {
  // A rise covers 0.65 of the distance, -60 + 40 x 0.65 = -34; a fall covers 0.16, -20 - 40 x 0.16
  // = -26.4.
  EXPECT_FLOAT_EQ(SpectrumRefresh::smoothLevel(-60.0f, -20.0f), -34.0f);
  EXPECT_FLOAT_EQ(SpectrumRefresh::smoothLevel(-20.0f, -60.0f), -26.4f);
  EXPECT_FLOAT_EQ(SpectrumRefresh::smoothLevel(-30.0f, -30.0f), -30.0f);

  // The same through whole refreshes: a bin-centred sine at -60 dB, then at -20 dB, then at -60 dB.
  constexpr int kBin = 200;
  MemorySpectrumSource source;
  const double hz = kBin * 48000.0 / 8192.0;
  SpectrumRefresh refresh;
  // Each call writes a whole frame of 8192 samples, so nothing of the previous amplitude is left
  // in it and only the smoothing links two results.
  const auto show = [&](double amplitude) {
    source.writeSine(hz, amplitude, 8192);
    refresh.refreshFromSource(source, 1);
    return refresh.smoothedDb()[kBin];
  };
  EXPECT_NEAR(show(0.001), -60.0, 0.05);
  EXPECT_NEAR(show(0.1), -34.0, 0.05);
  EXPECT_NEAR(show(0.1), -24.9, 0.05);  // -34 + 14 x 0.65
  source.position = 0;                  // the feed restarts: no samples, so the next picture starts unsmoothed
  refresh.refreshFromSource(source, 1);
  EXPECT_FALSE(refresh.isSmoothingPrimed());
  source.writeSine(hz, 0.1, 8192);
  refresh.refreshFromSource(source, 1);
  // Continued smoothing from -24.9 would give about -21.7, so -20 shows that the restart took
  // effect.
  EXPECT_NEAR(refresh.smoothedDb()[kBin], -20.0, 0.05);
  EXPECT_NEAR(show(0.001), -26.4, 0.05);
}

TEST(SpectrumRefresh, ARateChangeRestartsTheSmoothing) {
  MemorySpectrumSource source;
  source.writeSine(1000.0, 0.5, 8192);
  SpectrumRefresh refresh;
  refresh.refreshFromSource(source, 1);
  EXPECT_TRUE(refresh.isSmoothingPrimed());
  source.rate = 44100.0;
  source.writeSine(1000.0, 0.01, 8192);
  refresh.refreshFromSource(source, 1);
  // Unsmoothed: the quiet sine's level, not a slow fall from the loud one.
  const int bin = static_cast<int>(std::lround(1000.0 * 8192.0 / 44100.0));
  EXPECT_LT(refresh.smoothedDb()[static_cast<std::size_t>(bin)], -38.0f);
  EXPECT_EQ(refresh.sampleRate(), 44100.0);
}

TEST(SpectrumRefresh, ARateChangeAloneChangesThePicture) {
  // The axis and its label move with the rate even when the levels stay at the floor.
  MemorySpectrumSource source;
  SpectrumRefresh refresh;
  EXPECT_EQ(refresh.refreshFromSource(source, 1), Outcome::displayChanged);
  source.rate = 22050.0;
  EXPECT_EQ(refresh.refreshFromSource(source, 1), Outcome::displayChanged);
}

TEST(SpectrumRefresh, ARefreshAllocatesNothing) {
  MemorySpectrumSource source;
  SpectrumRefresh refresh;
  source.writeSine(997.0, 0.4, 3000);
  refresh.refreshFromSource(source, 0);
  // Set only after a first refresh, so what construction and that refresh allocate is not counted.
  test::AllocationTrap trap;
  // The feed grows from 3000 to 12600 samples, so the ticks cover part-filled and full frames
  // under both values of the second argument; resetting the position afterwards covers the empty
  // feed.
  for (int tick = 0; tick < 6; ++tick) {
    source.writeSine(997.0 + tick, 0.4, 1600);
    (void)refresh.refreshFromSource(source, tick % 2);
  }
  source.position = 0;
  (void)refresh.refreshFromSource(source, 0);
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::ui
