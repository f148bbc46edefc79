/*
 * Checks the component that shows the analysed samples as a waveform or a spectrum. Path tests
 * give the view a size, call refreshFromSource and compare the path vertices with positions
 * computed from SpectrumLayout, SpectrumAxis and the view's own analysis. Image tests go one step
 * further and sample pixels of the rendered component. The size has to be set before the refresh
 * that is examined, because the paths are in pixel coordinates, and mode changes go through the
 * toggle button and the message loop.
 */
#include "ui/SpectrumAnalyzerView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "tests/support/AllocationTrap.h"
#include "tests/support/ComponentImage.h"
#include "tests/support/MemorySpectrumSource.h"
#include "ui/SpectrumAxis.h"
#include "ui/SpectrumLayout.h"

namespace corvane::ui {
namespace {

using test::MemorySpectrumSource;

// Keeps the start and line points in path order. Closing a subpath adds no point here, so vertex
// counts can be compared with the number of points drawn.
std::vector<juce::Point<float>> verticesOf(const juce::Path& path) {
  std::vector<juce::Point<float>> points;
  juce::Path::Iterator it(path);
  while (it.next())
    if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
      points.emplace_back(it.x1, it.y1);
  return points;
}

juce::Image render(juce::Component& component) { return test::componentImage(component, juce::Colours::black); }

void clickAndWait(juce::Button& button) {
  // triggerClick only posts a message, so the loop below has to run before the mode can change;
  // reading the mode straight after this call would still give the old one.
  button.triggerClick();
  juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}

TEST(SpectrumAnalyzerView, IsBuiltWithItsToggleInWaveformMode) {
  MemorySpectrumSource source;
  SpectrumAnalyzerView view(source);
  EXPECT_EQ(view.getDisplayMode(), 0);
  EXPECT_EQ(view.modeToggle.getButtonText(), "SPAN");
  EXPECT_FALSE(view.modeToggle.getToggleState());
  EXPECT_TRUE(view.modeToggle.getClickingTogglesState());
  EXPECT_EQ(view.modeToggle.getTooltip(), "Toggle between the processed waveform and spectrum view");
  EXPECT_EQ(view.modeToggle.getTitle(), "Spectrum view");
  EXPECT_EQ(view.modeToggle.getDescription(), "Show a frequency spectrum of the processed-audio analysis ring");
  EXPECT_EQ(view.modeToggle.getComponentID(), "corvane-spectrum-mode-toggle");
  EXPECT_EQ(view.modeToggle.getParentComponent(), &view);
  EXPECT_TRUE(view.modeToggle.isVisible());
  EXPECT_EQ(view.getTitle(), "Processed audio analyzer");
  EXPECT_EQ(view.getDescription(), "Realtime processed waveform with a toggleable frequency spectrum");
  EXPECT_FALSE(view.isOpaque());

  view.setSize(506, 46);
  // The toggle hangs from the top right corner: 441 + 58 = 499 leaves 7 pixels to the right edge
  // of 506, with 5 above.
  EXPECT_EQ(view.modeToggle.getBounds(), juce::Rectangle<int>(441, 5, 58, 14));
}

TEST(SpectrumAnalyzerView, TheToggleClickedTwiceRestoresTheWaveformDescription) {
  MemorySpectrumSource source;
  SpectrumAnalyzerView view(source);
  view.setSize(506, 46);
  clickAndWait(view.modeToggle);
  EXPECT_EQ(view.getDisplayMode(), 1);
  EXPECT_EQ(view.getDescription(), "Full-band frequency spectrum of the processed output");
  clickAndWait(view.modeToggle);
  EXPECT_EQ(view.getDisplayMode(), 0);
  // Toggling sets a text for the mode just entered, which is not the one the view is built with.
  EXPECT_EQ(view.getDescription(), "Realtime processed output waveform");
}

TEST(SpectrumAnalyzerView, TheSpectrumLineKeepsTheLoudestBinOfEachPixelColumn) {
  MemorySpectrumSource source;
  // A chord with noise: many bins share each pixel column at the top of the range.
  juce::Random random(3);
  std::vector<float> samples(8192);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto t = static_cast<float>(i);
    samples[i] = 0.2f * std::sin(0.0131f * t) + 0.1f * std::sin(0.211f * t) + 0.05f * (random.nextFloat() - 0.5f);
  }
  source.write(samples);
  SpectrumAnalyzerView view(source);
  view.setSize(506, 60);
  view.refreshFromSource();
  const auto plot = SpectrumLayout::forSize(506, 60).plot;
  const auto axis = SpectrumAxis::forPlot(plot, 48000.0);
  const auto& levels = view.analysis().smoothedDb();
  std::map<int, float> loudest;
  // Builds the expected answer from the levels: several bins may fall on one pixel column, and the
  // loudest of them must decide the height of the line there.
  for (int k = axis.firstBin; k <= axis.lastBin; ++k) {
    const int column = static_cast<int>(std::floor(axis.xOfBin(k)));
    // The contains test is needed because operator[] would create a new column at 0 dB, and no
    // level lies above that.
    if (!loudest.contains(column) || levels[static_cast<std::size_t>(k)] > loudest[column])
      loudest[column] = levels[static_cast<std::size_t>(k)];
  }
  std::map<int, float> top;
  for (const auto& point : verticesOf(view.spectrumLinePath())) {
    const int column = static_cast<int>(std::floor(point.x));
    // The y axis points down, so the smallest y of a column is its loudest point. A new column
    // must again be entered first, as a default of 0 would be taken for the top of the view.
    if (!top.contains(column) || point.y < top[column]) top[column] = point.y;
  }
  // Equal sizes rule out columns that the line adds or leaves out; the loop after it then compares
  // the heights.
  ASSERT_EQ(top.size(), loudest.size());
  for (const auto& [column, level] : loudest) EXPECT_FLOAT_EQ(top[column], axis.yOf(level)) << column;
  // The fill runs along the same points, closed at the plot's bottom.
  const auto fill = verticesOf(view.spectrumFillPath());
  // The two extra points are the corners on the baseline. The first lies under the first bin and
  // the last at the plot's right edge.
  EXPECT_EQ(fill.size(), verticesOf(view.spectrumLinePath()).size() + 2);
  EXPECT_EQ(fill.front(), juce::Point<float>(axis.xOfBin(axis.firstBin), plot.getBottom()));
  EXPECT_EQ(fill.back(), juce::Point<float>(plot.getRight(), plot.getBottom()));
}

TEST(SpectrumAnalyzerView, WaveformEnvelopesRunThroughEveryColumn) {
  MemorySpectrumSource source;
  source.writeSine(480.0, 0.5, 8192);
  SpectrumAnalyzerView view(source);
  view.setSize(506, 80);
  view.refreshFromSource();
  const auto plot = SpectrumLayout::forSize(506, 80).plot;
  const auto upper = verticesOf(view.upperEnvelopePath());
  const auto lower = verticesOf(view.lowerEnvelopePath());
  ASSERT_EQ(upper.size(), 480u);
  ASSERT_EQ(lower.size(), 480u);
  // One pixel is taken off the half height, so a full-scale sample stops short of the plot's edge.
  const float middle = plot.getCentreY(), amplitude = plot.getHeight() / 2.0f - 1.0f;
  for (std::size_t c = 0; c < 480; ++c) {
    // Dividing by 479 and not 480 puts column 0 on the left edge and column 479 on the right edge
    // of the plot.
    EXPECT_FLOAT_EQ(upper[c].x, plot.getX() + plot.getWidth() * static_cast<float>(c) / 479.0f);
    EXPECT_FLOAT_EQ(upper[c].y, middle - view.analysis().columnMax()[c] * amplitude);
    EXPECT_FLOAT_EQ(lower[c].y, middle - view.analysis().columnMin()[c] * amplitude);
  }
}

TEST(SpectrumAnalyzerView, FewSamplesGiveNoSpectrumAndOneColumnNoEnvelope) {
  MemorySpectrumSource source;
  source.writeSine(1000.0, 0.5, 10);
  SpectrumAnalyzerView view(source);
  view.setSize(300, 60);
  view.refreshFromSource();
  EXPECT_TRUE(view.spectrumLinePath().isEmpty());
  EXPECT_TRUE(view.spectrumFillPath().isEmpty());
  // Ten samples give ten columns and so ten vertices; the envelope does not wait for a full frame
  // as the spectrum does.
  EXPECT_EQ(verticesOf(view.upperEnvelopePath()).size(), 10u);

  MemorySpectrumSource single;
  single.write({0.3f});
  SpectrumAnalyzerView one(single);
  one.setSize(300, 60);
  one.refreshFromSource();
  // A single column has no second point to run a line to, so the path stays empty.
  EXPECT_TRUE(one.upperEnvelopePath().isEmpty());
}

TEST(SpectrumAnalyzerView, SpectrumModeDrawsTheToneWhereTheAxisPutsIt) {
  MemorySpectrumSource source;
  source.writeSine(1000.0, 0.5, 8192);
  SpectrumAnalyzerView view(source);
  view.setSize(506, 120);
  view.modeToggle.setVisible(false);  // the look-and-feel draws it; not measured here
  view.refreshFromSource();
  clickAndWait(view.modeToggle);
  ASSERT_EQ(view.getDisplayMode(), 1);
  const auto image = render(view);
  const auto plot = SpectrumLayout::forSize(506, 120).plot;
  const auto axis = SpectrumAxis::forPlot(plot, 48000.0);
  const int peakX = static_cast<int>(axis.xOf(1000.0));
  // At 48000 Hz the tone falls at bin 170.67, between two bins, so its peak reads a little under
  // -6 dB. Rounding up and adding a pixel looks just below that level, where the line is drawn.
  const int peakY = static_cast<int>(std::ceil(axis.yOf(-6.0f))) + 1;
  // The line's own colour at the tone's peak, the dark body well away from it.
  const auto atPeak = image.getPixelAt(peakX, peakY);
  EXPECT_GT(atPeak.getGreen(), 180) << atPeak.toString();
  EXPECT_GT(atPeak.getRed(), 140) << atPeak.toString();
  // The same height at 100 Hz, far from the tone, must show only the background; this proves that
  // the bright pixel belongs to the peak.
  const auto away = image.getPixelAt(static_cast<int>(axis.xOf(100.0)), peakY);
  EXPECT_LT(away.getGreen(), 60) << away.toString();
}

TEST(SpectrumAnalyzerView, WaveformModeDrawsTheEnvelopeAtTheSignalsPeaks) {
  MemorySpectrumSource source;
  std::vector<float> samples(8192, 0.0f);
  // Alternating signs put both extremes into every column of the newer half, since a column spans
  // about 17 samples. The halves meet at column 240, which starts at sample 8192 x 240 / 480 =
  // 4096.
  for (int i = 4096; i < 8192; ++i) samples[static_cast<std::size_t>(i)] = i % 2 == 0 ? 0.8f : -0.8f;
  source.write(samples);
  SpectrumAnalyzerView view(source);
  view.setSize(506, 120);
  view.modeToggle.setVisible(false);
  view.refreshFromSource();
  const auto image = render(view);
  const auto plot = SpectrumLayout::forSize(506, 120).plot;
  const float amplitude = plot.getHeight() / 2.0f - 1.0f;
  // 0.8 of the width lies in the loud half and 0.2, used further down, in the silent one.
  const int x = static_cast<int>(plot.getX() + 0.8f * plot.getWidth());
  const auto top = image.getPixelAt(x, juce::roundToInt(plot.getCentreY() - 0.8f * amplitude));
  const auto bottom = image.getPixelAt(x, juce::roundToInt(plot.getCentreY() + 0.8f * amplitude));
  for (const auto& pixel : {top, bottom}) {
    EXPECT_GT(pixel.getGreen(), 170) << pixel.toString();
    // Asks for a clearly green trace, so a bright grey or white pixel does not pass.
    EXPECT_GT(pixel.getGreen(), pixel.getBlue() + 80) << pixel.toString();
  }
  // Silence in the older half: the trace lies on the centre line, nothing drawn above it.
  const auto quiet = image.getPixelAt(static_cast<int>(plot.getX() + 0.2f * plot.getWidth()),
                                      juce::roundToInt(plot.getCentreY() - 0.8f * amplitude));
  EXPECT_LT(quiet.getGreen(), 60) << quiet.toString();
}

TEST(SpectrumAnalyzerView, PaintsAtEverySmallSizeInBothModes) {
  MemorySpectrumSource source;
  source.writeSine(1000.0, 0.5, 8192);
  SpectrumAnalyzerView view(source);
  for (int mode = 0; mode < 2; ++mode) {
    // Both sides run through 0, 3, ... 39, so 196 sizes are tried in each mode. The refresh also
    // runs for views without area; only the rendering is left out there, as the image would have
    // no pixels.
    for (int w = 0; w <= 40; w += 3)
      for (int h = 0; h <= 40; h += 3) {
        view.setSize(w, h);
        view.refreshFromSource();
        if (w > 0 && h > 0) (void)render(view);
      }
    // The first pass runs in waveform mode and this click starts the spectrum pass.
    clickAndWait(view.modeToggle);
  }
  SUCCEED();
}

TEST(SpectrumAnalyzerView, ARefreshRebuildingEveryPathAllocatesNothing) {
  MemorySpectrumSource source;
  source.writeSine(440.0, 0.5, 8192);
  SpectrumAnalyzerView view(source);
  view.setSize(1200, 200);  // wider than any editor size: the most points
  // This refresh comes before the trap, at the final size, so storage set up once for the paths is
  // not counted.
  view.refreshFromSource();
  test::AllocationTrap trap;
  for (int tick = 0; tick < 4; ++tick) {
    // A new frequency on every tick changes the samples, so the refresh cannot take the shortcut
    // for unchanged ones and has paths to rebuild.
    source.writeSine(440.0 + 100.0 * tick, 0.5, 1600);
    view.refreshFromSource();
  }
  EXPECT_EQ(trap.count(), 0u);
  // An empty path would allocate nothing either, so this makes sure that there was a spectrum to
  // build.
  EXPECT_FALSE(view.spectrumLinePath().isEmpty());
}

}  // namespace
}  // namespace corvane::ui
