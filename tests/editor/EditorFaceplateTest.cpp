// The faceplate inside the live editor: its painter runs once per size, once after a meter is
// switched off or on, and never on idle ticks, readout changes or an opened settings panel —
// counted on the editor's own faceplate component; and a snapshot of the whole editor shows the
// faceplate's fixed colours where no control covers it.
#include <gtest/gtest.h>

#include <stdexcept>

#include "editor/CachedFaceplateComponent.h"
#include "tests/support/ColourNear.h"
#include "tests/support/EditorHarness.h"

namespace corvane::test {
namespace {

class EditorFaceplate : public ::testing::Test {
 protected:
  EditorHarness harness{Host::standalone};
  int painterRuns = 0;

  EditorFaceplate() {
    harness.setSize(1024, 623);
    auto* faceplate = dynamic_cast<corvane::editor::CachedFaceplateComponent*>(harness.child("faceplateComponent"));
    if (faceplate == nullptr) throw std::logic_error("no faceplate component");
    faceplate->painter = [this, original = faceplate->painter](juce::Graphics& g) {
      ++painterRuns;
      original(g);
    };
  }

  /** Paints the whole editor as its window would, and returns the image. */
  juce::Image paint() { return harness.snapshot(); }
};

TEST_F(EditorFaceplate, PainterRunsOncePerSizeAndMeterToggleAndNeverOnIdleTicksOrReadouts) {
  paint();
  EXPECT_EQ(painterRuns, 1) << "the first paint builds the cache";
  paint();
  EXPECT_EQ(painterRuns, 1) << "a second paint copies it";

  harness.setSize(1440, 876);
  paint();
  EXPECT_EQ(painterRuns, 2) << "a new size";

  EditorTestAccess::showMeters(harness.editor(), false, true);
  paint();
  EXPECT_EQ(painterRuns, 3) << "the IN meter switched off";
  EditorTestAccess::showMeters(harness.editor(), true, true);
  paint();
  EXPECT_EQ(painterRuns, 4) << "and on again";

  harness.tick(300);
  paint();
  EXPECT_EQ(painterRuns, 4) << "300 idle ticks";

  auto& processor = harness.processor();
  for (const auto& [bpm, tonic] : {std::pair{120.0f, 9}, std::pair{96.0f, 2}, std::pair{0.0f, -1}}) {
    processor.overallBpm.store(bpm);
    processor.overallBpmConfidence.store(0.9f);
    processor.pitchReadout.keyTonic.store(tonic);
    harness.tick();
    paint();
  }
  EXPECT_EQ(painterRuns, 4) << "tempo and key changes";

  harness.editor().showSettingsMenu();
  harness.tick(30);
  paint();
  harness.editor().showSettingsMenu();
  harness.tick();
  paint();
  EXPECT_EQ(painterRuns, 4) << "the settings panel shown and hidden";
}

// A vertical two-stop gradient's colour at pixel row y.
juce::Colour between(float y, float top, float bottom, juce::uint32 from, juce::uint32 to) {
  return juce::Colour(from).interpolatedWith(juce::Colour(to), (y + 0.5f - top) / (bottom - top));
}

// At 1024 x 623 (the faceplate's own test holds the layout's rectangles): the body in the margin,
// the top bar's gradient between the legend and the buttons, and the display well's rim left of
// its edge over the instrument panel.
TEST_F(EditorFaceplate, SnapshotShowsTheFixedColoursWhereNoControlCovers) {
  const auto image = paint();
  for (const auto& [x, y] : {std::pair{3, 300}, std::pair{1020, 3}, std::pair{3, 620}})
    EXPECT_EQ(image.getPixelAt(x, y).withAlpha(1.0f), juce::Colour(0xff20251c)) << x << "," << y;
  EXPECT_TRUE(near(image.getPixelAt(700, 27), between(27, 8, 46, 0xff171c18, 0xff080b09), 2));

  // The instrument panel's three-stop gradient at row 200 (its upper half), the well's rim over it.
  const auto panel =
      juce::Colour(0xff2b3128).interpolatedWith(juce::Colour(0xff20261d), (200.5f - 51) / (385 - 51) * 2);
  EXPECT_TRUE(near(image.getPixelAt(78, 200), panel, 2));
  EXPECT_TRUE(near(image.getPixelAt(283, 200), panel.interpolatedWith(juce::Colour(0xff8d9385), 0.68f * 0.55f), 3));
}

}  // namespace
}  // namespace corvane::test
