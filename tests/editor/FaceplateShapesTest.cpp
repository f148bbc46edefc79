#include "editor/FaceplateShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corvane::editor {
namespace {

struct PathShape {
  std::vector<juce::Point<float>> vertices;
  bool closed = false;
  int subPaths = 0;
};

PathShape shapeOf(const juce::Path& path) {
  PathShape shape;
  for (juce::Path::Iterator it(path); it.next();) {
    switch (it.elementType) {
      case juce::Path::Iterator::startNewSubPath:
        ++shape.subPaths;
        [[fallthrough]];
      case juce::Path::Iterator::lineTo:
        shape.vertices.emplace_back(it.x1, it.y1);
        break;
      case juce::Path::Iterator::closePath:
        shape.closed = true;
        break;
      default:
        ADD_FAILURE() << "a hexagon has straight sides only";
    }
  }
  return shape;
}

TEST(FaceplateShapes, HexagonHasAVertexAboveTheCentreAndVerticalSides) {
  struct Case {
    juce::Point<float> centre;
    float radius;
  };
  for (const auto& c : {Case{{29.0f, 27.0f}, 10.56f}, Case{{0.0f, 0.0f}, 1.0f}, Case{{-40.5f, 300.25f}, 64.0f}}) {
    const auto shape = shapeOf(hexagonAt(c.centre, c.radius, 0.0f));
    ASSERT_EQ(shape.vertices.size(), 6u);
    EXPECT_TRUE(shape.closed);
    EXPECT_EQ(shape.subPaths, 1);
    const float tolerance = 1e-4f * std::max(1.0f, c.radius);
    const float side = c.radius * std::sqrt(3.0f) / 2.0f;  // radius · cos 30°
    // Clockwise on screen from the top: top, upper right, lower right, bottom, lower left, upper left.
    const std::vector<juce::Point<float>> expected{{c.centre.x, c.centre.y - c.radius},
                                                   {c.centre.x + side, c.centre.y - c.radius / 2.0f},
                                                   {c.centre.x + side, c.centre.y + c.radius / 2.0f},
                                                   {c.centre.x, c.centre.y + c.radius},
                                                   {c.centre.x - side, c.centre.y + c.radius / 2.0f},
                                                   {c.centre.x - side, c.centre.y - c.radius / 2.0f}};
    for (std::size_t k = 0; k < 6; ++k) {
      EXPECT_NEAR(shape.vertices[k].x, expected[k].x, tolerance) << "vertex " << k << " radius " << c.radius;
      EXPECT_NEAR(shape.vertices[k].y, expected[k].y, tolerance) << "vertex " << k << " radius " << c.radius;
    }
  }
}

TEST(FaceplateShapes, HexagonRotationTurnsTheFirstVertex) {
  const auto shape = shapeOf(hexagonAt({0.0f, 0.0f}, 10.0f, juce::MathConstants<float>::pi / 6.0f));
  ASSERT_EQ(shape.vertices.size(), 6u);
  // Turned by 30 degrees clockwise on screen, the first vertex lies at -60 degrees, and the top and
  // bottom sides are level.
  EXPECT_NEAR(shape.vertices[0].x, 5.0f, 1e-4f);
  EXPECT_NEAR(shape.vertices[0].y, -10.0f * std::sqrt(3.0f) / 2.0f, 1e-4f);
  EXPECT_NEAR(shape.vertices[5].y, shape.vertices[0].y, 1e-4f);
}

TEST(FaceplateShapes, EmptyWellDrawsNothing) {
  juce::Image image(juce::Image::ARGB, 60, 60, true);
  {
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff20251c));
    drawWell(g, {10, 10, 0, 30}, 6.0f, 0.4f);
    drawWell(g, {10, 10, 30, 0}, 6.0f, 0.4f);
  }
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) ASSERT_EQ(image.getPixelAt(x, y), juce::Colour(0xff20251c)) << x << "," << y;
}

TEST(FaceplateShapes, WellIsDarkInsideWithAPaleRimAndItsShadowBelow) {
  const juce::Colour background(0xff3a4034);
  juce::Image image(juce::Image::RGB, 120, 120, true);
  {
    juce::Graphics g(image);
    g.fillAll(background);
    drawWell(g, {20, 20, 80, 60}, 6.0f, 0.4f);
  }
  // Inside, away from the edges: the body's gradient from ff242a22 through ff11150f at 0.24 to
  // ff070907, here at (50.5 - 20) / 60 of the height.
  const float t = (50.5f - 0.24f * 60.0f - 20.0f) / (0.76f * 60.0f);
  const auto inside = juce::Colour(0xff11150f).interpolatedWith(juce::Colour(0xff070907), t);
  const auto probe = image.getPixelAt(60, 50);
  EXPECT_NEAR(probe.getRed(), inside.getRed(), 2);
  EXPECT_NEAR(probe.getGreen(), inside.getGreen(), 2);
  EXPECT_NEAR(probe.getBlue(), inside.getBlue(), 2);
  // The column just outside the right edge holds half of the rim's 1.1 px stroke, at the rim's
  // smallest opacity 0.68 however low the asked alpha: lighter than the plate around it.
  const auto rimColour = background.interpolatedWith(juce::Colour(0xff8d9385), 0.68f * 0.55f);
  const auto rim = image.getPixelAt(100, 50);
  EXPECT_NEAR(rim.getRed(), rimColour.getRed(), 3);
  EXPECT_NEAR(rim.getGreen(), rimColour.getGreen(), 3);
  EXPECT_NEAR(rim.getBlue(), rimColour.getBlue(), 3);
  // The drop shadow shows below the well's bottom edge: 4 px down in bd000000.
  const auto shadow = image.getPixelAt(60, 82);
  const auto shadowColour = background.interpolatedWith(juce::Colours::black, 0xbd / 255.0f);
  EXPECT_NEAR(shadow.getRed(), shadowColour.getRed(), 2);
  EXPECT_EQ(image.getPixelAt(60, 86), background);
}

}  // namespace
}  // namespace corvane::editor
