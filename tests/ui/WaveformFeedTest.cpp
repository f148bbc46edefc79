/*
 * Exercises the waveform view and its plot geometry without waiting for a timer tick. The tests
 * plant min/max columns and a write index in a processor, or set the view's own fields directly,
 * then copy or paint and compare arrays, hashes or pixels. Pixel positions come from
 * WaveformFeedGeometry::forSize, which must be given the same size as the view under test, or the
 * samples land in the wrong place.
 */
#include "ui/WaveformFeed.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/ComponentImage.h"
#include "ui/WaveformFeedGeometry.h"

namespace corvane::ui {
namespace {

using Processor = CorvaneMelodrixAudioProcessor;

// Stores the pair exactly as given, without ordering or clamping, so a test can plant swapped or
// out-of-range values.
void setColumn(Processor& p, int column, float lowest, float highest) {
  p.waveformColumns.lowest[static_cast<std::size_t>(column)].store(lowest);
  p.waveformColumns.highest[static_cast<std::size_t>(column)].store(highest);
}

// Over black, any brightness measured in a pixel comes from the view's own drawing.
juce::Image render(juce::Component& component) { return test::componentImage(component, juce::Colours::black); }

/** A stereo 24-bit WAV of two different tones, `seconds` long. */
juce::File writeStereoFile(const juce::File& file, double seconds) {
  // Two seconds make 96000 frames. The channels peak at 0.8 and 0.3, so a test can tell from the
  // height of the ink which lane it is looking at.
  const double rate = 48000.0;
  const int frames = static_cast<int>(seconds * rate);
  juce::AudioBuffer<float> audio(2, frames);
  for (int i = 0; i < frames; ++i) {
    audio.setSample(0, i, 0.8f * static_cast<float>(std::sin(0.01 * i)));
    audio.setSample(1, i, 0.3f * static_cast<float>(std::sin(0.003 * i)));
  }
  juce::WavAudioFormat format;
  // The writer owns the stream and completes the WAV when it is destroyed, so the file is ready to
  // read only once this function has returned.
  std::unique_ptr<juce::AudioFormatWriter> writer(
      format.createWriterFor(new juce::FileOutputStream(file), rate, 2, 24, {}, 0));
  writer->writeFromAudioSampleBuffer(audio, 0, frames);
  return file;
}

TEST(WaveformFeed, TheColumnRuleCopiesOldestFirstAcrossTheWrapInOrderAndClamped) {
  Processor p;
  // Column j holds ±0.001·j, so a copied value tells which column it came from.
  for (int j = 0; j < 480; ++j) setColumn(p, j, -0.001f * static_cast<float>(j), 0.001f * static_cast<float>(j));
  setColumn(p, 470, 0.4f, -0.2f);  // written the wrong way round
  setColumn(p, 479, -3.0f, 2.5f);  // beyond full scale
  setColumn(p, 0, 0.6f, 0.7f);     // above the centre line
  // The write index names the oldest column. Output i therefore comes from column (470 + i) mod
  // 480: column 479 lands at 9, column 0 at 10 and column 469 at 479.
  p.waveformColumnIndex.store(470);

  std::array<float, 480> low{}, high{};
  WaveformFeed::applyColumnRule(p, low, high);
  EXPECT_EQ(low[0], -0.2f);  // column 470, the oldest, first
  EXPECT_EQ(high[0], 0.4f);
  EXPECT_EQ(low[9], -1.0f);  // column 479
  EXPECT_EQ(high[9], 1.0f);
  EXPECT_EQ(low[10], 0.6f);  // column 0 follows across the wrap
  EXPECT_EQ(high[10], 0.7f);
  EXPECT_EQ(low[11], -0.001f);            // column 1
  EXPECT_EQ(high[479], 0.001f * 469.0f);  // column 469, the newest, last
}

TEST(WaveformFeed, PaintBeforeTheFirstTickCopiesTheColumnsItself) {
  Processor p;
  for (int j = 0; j < 480; ++j) setColumn(p, j, -0.5f, 0.5f);
  p.waveformColumnIndex.store(100);
  WaveformFeed feed(p);
  feed.setSize(506, 80);
  // No tick has run, so the arrays are not filled yet; paint has to copy the columns and raise the
  // flag itself.
  EXPECT_FALSE(feed.columnsValid);
  const auto image = render(feed);
  EXPECT_TRUE(feed.columnsValid);
  for (int i = 0; i < 480; ++i) ASSERT_EQ(feed.columnHigh[static_cast<std::size_t>(i)], 0.5f);
  // The envelope is filled between +0.5 and -0.5 of the plot's half height.
  const auto geometry = WaveformFeedGeometry::forSize(506, 80);
  // Full scale is half the plot height less one pixel. With an envelope of ±0.5, the sample at 0.3
  // must hit the fill and the one at 0.8 must miss it; y grows downwards, hence the subtraction.
  const float amplitude = geometry.plotHeight / 2.0f - 1.0f;
  const auto inside = image.getPixelAt(200, juce::roundToInt(geometry.middle() - 0.3f * amplitude));
  EXPECT_GT(inside.getGreen(), 150) << inside.toString();
  const auto outside = image.getPixelAt(200, juce::roundToInt(geometry.middle() - 0.8f * amplitude));
  EXPECT_LT(outside.getGreen(), 100) << outside.toString();
}

TEST(WaveformFeed, TheContentHashChangesWithEverythingTheViewShows) {
  Processor p;
  WaveformFeed feed(p);
  const auto base = feed.computeContentHash();
  // Hashing twice must agree, otherwise the inequalities below would pass for a hash that merely
  // varied from call to call.
  EXPECT_EQ(feed.computeContentHash(), base);
  const std::function<void(WaveformFeed&)> changes[] = {
      [](WaveformFeed& f) { f.columnLow[17] = -0.1f; }, [](WaveformFeed& f) { f.columnHigh[479] = 0.2f; },
      [](WaveformFeed& f) { f.hasFile = true; },        [](WaveformFeed& f) { f.playheadPosition = 0.001; },
      [](WaveformFeed& f) { f.playheadLength = 12.0; },
  };
  // A fresh view for each change keeps the changes apart, so one field missing from the hash
  // cannot hide behind another.
  for (const auto& change : changes) {
    WaveformFeed changed(p);
    change(changed);
    EXPECT_NE(changed.computeContentHash(), base);
  }
}

TEST(WaveformFeedGeometry, ThePlayheadIsClampedToThePlot) {
  const auto g = WaveformFeedGeometry::forSize(506, 80);
  ASSERT_EQ(g.plotWidth, 490.0f);
  struct Case {
    double position, playheadLength, thumbnailLength;
    float x;
  };
  // The plot starts at x = 8 and is 490 wide. A positive playhead length wins over the
  // thumbnail's: 2.5 of 10 gives 130.5, and 25 of 10 stops at the right end although the thumbnail
  // lasts 30. With length 0 the thumbnail's 20 is used, so 5 gives a quarter again. A negative
  // position, or no positive length at all, gives the left end.
  const Case cases[] = {
      {2.5, 10.0, 0.0, 8.0f + 0.25f * 490.0f},
      {5.0, 0.0, 20.0, 8.0f + 0.25f * 490.0f},
      {25.0, 10.0, 30.0, 8.0f + 490.0f},
      {-3.0, 10.0, 0.0, 8.0f},
      {3.0, 0.0, 0.0, 8.0f},
      {3.0, -1.0, 0.0, 8.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(g.playheadX(c.position, c.playheadLength, c.thumbnailLength), c.x);
  EXPECT_FLOAT_EQ(g.liveEdgeX(), 8.0f + 490.0f - 1.0f);
}

// A plot 41 high splits into 20 and 21, with the lower lane starting at 16 + 20 = 36, so the lanes
// touch without a gap or overlap. One pixel more of height gives 42 and two equal lanes of 21.
TEST(WaveformFeedGeometry, SourceLanesShareThePlotAndTheLowerOneTakesTheSparePixel) {
  const auto odd = WaveformFeedGeometry::forSize(300, 62);  // ph = 54 - 11 - 2 = 41
  ASSERT_EQ(odd.plotHeight, 41.0f);
  EXPECT_EQ(odd.sourceLane(0, 2), juce::Rectangle<int>(8, 16, 284, 20));
  EXPECT_EQ(odd.sourceLane(1, 2), juce::Rectangle<int>(8, 36, 284, 21));
  EXPECT_EQ(odd.sourceLane(0, 1), juce::Rectangle<int>(8, 16, 284, 41));
  const auto even = WaveformFeedGeometry::forSize(300, 63);
  EXPECT_EQ(even.sourceLane(0, 2).getHeight(), 21);
  EXPECT_EQ(even.sourceLane(1, 2).getHeight(), 21);
}

TEST(WaveformFeed, AStereoFileDrawsTwoSourceLanesAndThePlayhead) {
  const auto file = juce::File::createTempFile(".wav");
  writeStereoFile(file, 2.0);
  Processor p;
  WaveformFeed feed(p);
  feed.setSize(506, 120);
  auto* reader = feed.formatManager.createReaderFor(file);
  ASSERT_NE(reader, nullptr);
  // The thumbnail takes ownership of the reader, so the test must not delete it. Loading goes on
  // in the background, and the loop below waits for it for up to 500 · 10 ms, about five seconds.
  feed.thumbnail.setReader(reader, file.hashCode64());
  for (int wait = 0; wait < 500 && !feed.thumbnail.isFullyLoaded(); ++wait) juce::Thread::sleep(10);
  ASSERT_TRUE(feed.thumbnail.isFullyLoaded());
  // Set by hand because no tick runs here; 0.5 of 2.0 seconds puts the playhead at a quarter of
  // the plot.
  feed.hasFile = true;
  feed.playheadPosition = 0.5;
  feed.playheadLength = 2.0;
  const auto image = render(feed);

  const auto geometry = WaveformFeedGeometry::forSize(506, 120);
  const auto upper = geometry.sourceLane(0, 2);
  const auto lower = geometry.sourceLane(1, 2);
  // Thumbnail ink: lighter than the view's body, which the top row of the upper lane shows.
  const int body = image.getPixelAt(20, upper.getY() + 1).getGreen();
  // Counts lighter pixels along one row from x = 20 to 99. The range ends well left of the
  // playhead at about x = 130, whose bright line would otherwise count as ink.
  const auto inkAt = [&](int y) {
    int count = 0;
    for (int x = 20; x < 100; ++x)
      if (image.getPixelAt(x, y).getGreen() > body + 15) ++count;
    return count;
  };
  // The left channel swings 0.8 of full scale, drawn at 0.76 of its lane's half height: ink well up
  // in the upper lane. The right one swings 0.3: ink near its lane's centre, none near its top.
  EXPECT_GT(inkAt(upper.getCentreY() - juce::roundToInt(0.7 * 0.76 * upper.getHeight() / 2)), 0);
  // On the same 0.95 scale, a peak of 0.3 reaches 0.285 of the lane's half height, far below the
  // row tested here.
  EXPECT_EQ(inkAt(lower.getY() + 3), 0);
  EXPECT_GT(inkAt(lower.getCentreY() + 2), 0);
  EXPECT_EQ(inkAt(upper.getY() + 2), 0);

  // The playhead at a quarter of the plot: the marker's light line and its triangle above the plot.
  const float px = geometry.playheadX(0.5, 2.0, 2.0);
  const auto line = image.getPixelAt(juce::roundToInt(px), juce::roundToInt(geometry.middle()) + 10);
  EXPECT_GT(line.getBrightness(), 0.8f) << line.toString();
  const auto tip = image.getPixelAt(juce::roundToInt(px), juce::roundToInt(geometry.plotY) + 2);
  EXPECT_GT(tip.getBrightness(), 0.8f) << tip.toString();
  file.deleteFile();
}

TEST(WaveformFeed, WithoutAFileTheLiveEdgeSitsAtThePlotsRightEnd) {
  Processor p;
  WaveformFeed feed(p);
  feed.setSize(506, 80);
  const auto image = render(feed);
  const auto geometry = WaveformFeedGeometry::forSize(506, 80);
  const auto edge = image.getPixelAt(juce::roundToInt(geometry.liveEdgeX()), juce::roundToInt(geometry.plotY) + 3);
  EXPECT_GT(edge.getBrightness(), 0.8f) << edge.toString();
  // The pixel ten to the left must be dark, which shows that the bright one belongs to a narrow
  // marker and not to a filled area.
  const auto before =
      image.getPixelAt(juce::roundToInt(geometry.liveEdgeX()) - 10, juce::roundToInt(geometry.plotY) + 3);
  EXPECT_LT(before.getBrightness(), 0.5f) << before.toString();
}

TEST(WaveformFeed, IsBuiltInertToTheMouseAndDescribed) {
  Processor p;
  WaveformFeed feed(p);
  // Both start as true, so the false values checked below must have been written by the call.
  bool self = true, children = true;
  feed.getInterceptsMouseClicks(self, children);
  EXPECT_FALSE(self);
  EXPECT_FALSE(children);
  EXPECT_EQ(feed.getTitle(), "Processed waveform analyzer");
  EXPECT_EQ(feed.getDescription(), "Realtime processed output waveform and playback position");
  EXPECT_GT(feed.formatManager.getNumKnownFormats(), 0);
  EXPECT_FALSE(feed.hasFile);
  // Construction stores no content hash; the field still holds its zero.
  EXPECT_EQ(feed.contentHash, 0u);
}

TEST(WaveformFeed, PaintsAtEverySmallSize) {
  Processor p;
  WaveformFeed feed(p);
  // Runs through 256 sizes from 0 to 30 a side. Sizes with a zero side are only laid out, the
  // others are also painted. Nothing is measured: the test passes if layout and painting get
  // through sizes smaller than the margins.
  for (int w = 0; w <= 30; w += 2)
    for (int h = 0; h <= 30; h += 2) {
      feed.setSize(w, h);
      if (w > 0 && h > 0) (void)render(feed);
    }
  SUCCEED();
}

}  // namespace
}  // namespace corvane::ui
