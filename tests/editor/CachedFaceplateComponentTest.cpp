#include "editor/CachedFaceplateComponent.h"

#include <gtest/gtest.h>

#include "editor/FaceplateCachedImage.h"

namespace corvane::editor {
namespace {

// An editor stand-in: the faceplate at the back, a transparent readout layer and a control above.
struct Fixture {
  juce::Component editor;
  CachedFaceplateComponent faceplate;
  juce::Component readouts;
  juce::Component control;
  int painterRuns = 0;
  juce::Rectangle<int> lastClip;

  Fixture() {
    faceplate.painter = [this](juce::Graphics& g) {
      ++painterRuns;
      lastClip = g.getClipBounds();
      g.fillAll(juce::Colour(0xff20251c));
      g.setColour(juce::Colour(0xffd9ddd2));
      g.fillRect(10, 0, 1, faceplate.getHeight());
    };
    editor.setSize(300, 200);
    editor.addAndMakeVisible(faceplate);
    editor.addAndMakeVisible(readouts);
    editor.addAndMakeVisible(control);
    editor.setVisible(true);
    faceplate.setBounds(editor.getLocalBounds());
    readouts.setBounds(20, 150, 120, 16);
    control.setBounds(200, 20, 40, 40);
  }

  juce::Image paintEditor(float scale = 1.0f) {
    juce::Image image(juce::Image::RGB, juce::roundToInt(static_cast<float>(editor.getWidth()) * scale),
                      juce::roundToInt(static_cast<float>(editor.getHeight()) * scale), true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    editor.paintEntireComponent(g, false);
    return image;
  }
};

TEST(CachedFaceplateComponent, IsOpaqueClickThroughAndCarriesTheFaceplateCache) {
  CachedFaceplateComponent faceplate;
  EXPECT_TRUE(faceplate.isOpaque());
  bool self = true;
  bool children = true;
  faceplate.getInterceptsMouseClicks(self, children);
  EXPECT_FALSE(self);
  EXPECT_FALSE(children);
  EXPECT_NE(dynamic_cast<FaceplateCachedImage*>(faceplate.getCachedComponentImage()), nullptr);
}

TEST(CachedFaceplateComponent, PainterRunsOncePerSizeAndNeverOnRepaintsAroundIt) {
  Fixture f;
  f.paintEditor();
  EXPECT_EQ(f.painterRuns, 1);
  // Idle ticks: the editor, the readout layer and a control repaint, the faceplate is copied.
  for (int tick = 0; tick < 300; ++tick) {
    f.editor.repaint();
    f.readouts.repaint();
    f.control.repaint();
    f.paintEditor();
  }
  EXPECT_EQ(f.painterRuns, 1);

  f.editor.setSize(320, 210);
  f.faceplate.setBounds(f.editor.getLocalBounds());
  f.paintEditor();
  EXPECT_EQ(f.painterRuns, 2);
  f.paintEditor();
  EXPECT_EQ(f.painterRuns, 2);
}

TEST(CachedFaceplateComponent, RepaintOfTheFaceplateRepaintsOnlyWhatItCovers) {
  Fixture f;
  f.paintEditor();
  f.faceplate.repaint();
  f.paintEditor();
  EXPECT_EQ(f.painterRuns, 2);
  EXPECT_EQ(f.lastClip, f.faceplate.getLocalBounds());

  f.faceplate.repaint(40, 50, 20, 10);
  f.paintEditor();
  EXPECT_EQ(f.painterRuns, 3);
  EXPECT_EQ(f.lastClip, juce::Rectangle<int>(40, 50, 20, 10));

  f.faceplate.getCachedComponentImage()->releaseResources();
  f.paintEditor();
  EXPECT_EQ(f.painterRuns, 4);
  EXPECT_EQ(f.lastClip, f.faceplate.getLocalBounds());
}

TEST(CachedFaceplateComponent, CopiedImageEqualsADirectPaint) {
  Fixture f;
  const auto cached = f.paintEditor();
  const auto copied = f.paintEditor();
  juce::Image direct(juce::Image::RGB, 300, 200, true);
  {
    juce::Graphics g(direct);
    f.faceplate.painter(g);
  }
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) {
      ASSERT_EQ(cached.getPixelAt(x, y), direct.getPixelAt(x, y)) << x << "," << y;
      ASSERT_EQ(copied.getPixelAt(x, y), direct.getPixelAt(x, y)) << x << "," << y;
    }
}

// On a high-density display the image is held at the physical pixel scale, so a one-pixel line
// stays two sharp device pixels wide instead of a blurred upscale.
TEST(CachedFaceplateComponent, HeldAtThePhysicalPixelScale) {
  Fixture f;
  f.paintEditor();
  const auto doubled = f.paintEditor(2.0f);
  EXPECT_EQ(f.painterRuns, 2) << "a new scale builds a new image";
  for (const int y : {0, 101, 399}) {
    EXPECT_EQ(doubled.getPixelAt(19, y), juce::Colour(0xff20251c)) << y;
    EXPECT_EQ(doubled.getPixelAt(20, y), juce::Colour(0xffd9ddd2)) << y;
    EXPECT_EQ(doubled.getPixelAt(21, y), juce::Colour(0xffd9ddd2)) << y;
    EXPECT_EQ(doubled.getPixelAt(22, y), juce::Colour(0xff20251c)) << y;
  }
  f.paintEditor(2.0f);
  EXPECT_EQ(f.painterRuns, 2);
}

// A faceplate whose painter was never installed used to throw std::bad_function_call out of the
// paint callback, which ends the program; it now paints nothing.
TEST(CachedFaceplateComponent, EmptyPainterDoesNotThrowOutOfPaint) {
  Fixture f;
  f.faceplate.painter = nullptr;
  EXPECT_NO_THROW(f.paintEditor());
  juce::Image image(juce::Image::RGB, 10, 10, true);
  juce::Graphics g(image);
  EXPECT_NO_THROW(f.faceplate.paint(g));
}

}  // namespace
}  // namespace corvane::editor
