// Hardware switches drawn offscreen over the panel colour, checked by where the chrome and the lit
// colours land.
#include <gtest/gtest.h>

#include "tests/ui/UiTestSupport.h"
#include "ui/ComponentProperties.h"
#include "ui/CorvaneLookAndFeel.h"
#include "ui/HardwareSwitchGeometry.h"

namespace corvane::ui {
namespace {

using test::kPanel;
using test::luminance;
using test::pixelAt;
using test::render;

// Marks the fixture's plain buttons with the hwswitch property and leaves the size, toggle state
// and other properties to `button`, so each test lists just the properties it varies.
class HardwareSwitchRendering : public test::LookAndFeelTest {
 protected:
  std::unique_ptr<juce::TextButton> hwswitch(const juce::String& text, int width, int height, bool on,
                                             std::initializer_list<std::pair<const char*, juce::var>> properties) {
    auto b = button(text, width, height, on, properties);
    b->getProperties().set(props::hwswitch, true);
    return b;
  }
};

// Rebuilds the geometry input from a button, for toggles only: three-way and accent properties are
// not copied. Positions taken from the result can be used, but its colours would ignore redActive
// and blueActive.
HardwareSwitchState stateOf(const juce::Button& b) {
  HardwareSwitchState s;
  s.width = static_cast<float>(b.getWidth());
  s.height = static_cast<float>(b.getHeight());
  s.on = b.getToggleState();
  // A property that was not set reads as a void var, which converts to false.
  s.hideSwitchLabel = static_cast<bool>(b.getProperties()[props::hideSwitchLabel]);
  return s;
}

TEST_F(HardwareSwitchRendering, AnOnToggleHasBrightChromeAboveItsPivotAnOffOneOnlyTheDarkSlot) {
  for (const bool on : {true, false}) {
    auto b = hwswitch("PRE-MIX", 68, 51, on, {{props::hideSwitchLabel, true}});
    const auto image = render(*b);
    // Probe the on lever's upper half, right of its highlight line, in both states.
    auto probe = stateOf(*b);
    // The off lever points the other way, so its own geometry would move the probes. Forcing `on`
    // keeps them at the same pixels for both renders, where the off switch shows its empty slot.
    probe.on = true;
    const auto g = hardwareSwitchGeometry(probe);
    for (const float along : {0.4f, 0.6f, 0.8f}) {
      // For this size the probes sit 0.4 * 2.04 = 0.82 pixels right of the centre line, at heights
      // of about 29.2, 25.5 and 21.8.
      const juce::Point<float> p{g.lever.pivot.x + 0.4f * g.lever.tipHalfWidth,
                                 g.lever.pivot.y + along * (g.lever.tip.y - g.lever.pivot.y)};
      const auto c = pixelAt(image, p);
      // Testing the smallest channel rules out a strongly coloured pixel that is bright in one
      // channel alone.
      if (on)
        EXPECT_GT(std::min({c.getRed(), c.getGreen(), c.getBlue()}), 150) << along << " " << test::hex(c);
      else
        EXPECT_LT(luminance(c), 40) << along << " " << test::hex(c);
    }
  }
}

TEST_F(HardwareSwitchRendering, ToggleLampsTakeTheAccentWhenLitAndStayDarkOff) {
  struct Case {
    bool red, blue;
    int channel;
  };
  // `channel` is the one that must dominate the lens: green without a flag, red with redActive,
  // and blue when both are set, since blue takes precedence.
  for (const auto& c : {Case{false, false, 1}, Case{true, false, 0}, Case{true, true, 2}}) {
    auto on = hwswitch("X", 68, 51, true,
                       {{props::hideSwitchLabel, true}, {props::redActive, c.red}, {props::blueActive, c.blue}});
    auto off = hwswitch("X", 68, 51, false,
                        {{props::hideSwitchLabel, true}, {props::redActive, c.red}, {props::blueActive, c.blue}});
    // One geometry serves both renders because the lamp centre does not depend on the toggle
    // state. The missing accent does not matter, as only the position is read.
    const auto g = hardwareSwitchGeometry(stateOf(*on));
    const auto lens = pixelAt(render(*on), g.lampCentre + juce::Point<float>(0.8f, 0.8f));
    const int v[] = {lens.getRed(), lens.getGreen(), lens.getBlue()};
    for (int i = 0; i < 3; ++i)
      if (i != c.channel) {
        EXPECT_GT(v[c.channel], v[i] + 10) << test::hex(lens);
      }
    EXPECT_LT(luminance(pixelAt(render(*off), g.lampCentre + juce::Point<float>(0.8f, 0.8f))), 0x40);
  }
}

// Is `pixel` the background blended with `ink` at some coverage (the only way text ink appears)?
bool inkedWith(juce::Colour pixel, juce::Colour ink, int tolerance) {
  // Each row holds one channel as {pixel - panel, ink - panel}, the shift seen and the shift full
  // ink would cause.
  const float ch[3][2] = {
      {static_cast<float>(pixel.getRed() - kPanel.getRed()), static_cast<float>(ink.getRed() - kPanel.getRed())},
      {static_cast<float>(pixel.getGreen() - kPanel.getGreen()),
       static_cast<float>(ink.getGreen() - kPanel.getGreen())},
      {static_cast<float>(pixel.getBlue() - kPanel.getBlue()), static_cast<float>(ink.getBlue() - kPanel.getBlue())}};
  // Coverage is measured on the channel where ink and panel differ most, which loses least to
  // rounding. The ink must differ from the panel in at least one channel, or the division below
  // has a zero divisor.
  int widest = 0;
  for (int i = 1; i < 3; ++i)
    if (std::abs(ch[i][1]) > std::abs(ch[widest][1])) widest = i;
  const float coverage = ch[widest][0] / ch[widest][1];
  // At low coverage every shift is small and the tolerance would accept almost any ink, so faint
  // pixels count as no match.
  if (coverage < 0.35f) return false;
  // Every channel must show the same coverage. If the widest shift is 60 of 100, coverage is 0.6,
  // and a channel with a full shift of 50 must have moved by 30 within the tolerance.
  for (const auto& c : ch)
    if (std::abs(c[0] - coverage * c[1]) > static_cast<float>(tolerance)) return false;
  return true;
}

// The most inked pixel of a legend row: the one farthest from the background.
juce::Colour strongestInk(const juce::Image& image, juce::Rectangle<int> area) {
  juce::Colour best = kPanel;
  // Starting below zero means the first pixel is taken even if it equals the panel; an empty area
  // returns the panel colour. Among equal distances the first pixel found wins.
  int bestDistance = -1;
  for (int y = area.getY(); y < area.getBottom(); ++y)
    for (int x = area.getX(); x < area.getRight(); ++x) {
      const auto c = image.getPixelAt(x, y);
      const int d = std::abs(c.getRed() - kPanel.getRed()) + std::abs(c.getGreen() - kPanel.getGreen()) +
                    std::abs(c.getBlue() - kPanel.getBlue());
      if (d > bestDistance) {
        bestDistance = d;
        best = c;
      }
    }
  return best;
}

TEST_F(HardwareSwitchRendering, TheCurrentLegendRowOfAVerticalSwitchHasTheAccentTheOthersGrey) {
  const juce::Colour lit = juce::Colour(0xffef5959).brighter(0.35f);
  const juce::Colour grey(0xffb9bdb2);  // 9eb9bdb2 blends along the same line at lower coverage
  for (const int position : {0, 1, 3}) {
    auto b = hwswitch("CLASSIC", 80, 90, position != 0,
                      {{props::verticalThreeWay, true},
                       {props::threeWayCount, 4},
                       {props::threeWayPosition, position},
                       {props::threeWayLegends, "C2 HI|C2 LO|C1|OFF"},
                       {props::redActive, true}});
    const auto image = render(*b);
    // Written out by hand because stateOf does not copy the three-way properties. The values must
    // match the button above, or the legend areas would miss the drawn text.
    HardwareSwitchState s;
    s.width = 80;
    s.height = 90;
    s.verticalThreeWay = true;
    s.threeWayCount = 4;
    s.threeWayPosition = position;
    s.threeWayLegends = juce::String("C2 HI|C2 LO|C1|OFF");
    const auto g = hardwareSwitchGeometry(s);
    for (int row = 0; row < 4; ++row) {
      // Rows count from the top and positions from the bottom: position 3 is row 0, position 1 is
      // row 2 and position 0 is row 3.
      const bool current = 3 - row == position;
      const auto ink = strongestInk(image, g.legends[static_cast<size_t>(row)].area);
      const auto expected = current ? (position == 0 ? juce::Colour(0xfff3f2e9) : lit) : grey;
      EXPECT_TRUE(inkedWith(ink, expected, 8)) << "position " << position << " row " << row << " " << test::hex(ink);
      // Also proves that the accent cannot pass as grey ink; without this, a tolerance that is too
      // wide would hide a row that failed to light. Position 0 is left out because its ink is not
      // the accent.
      if (current && position != 0) {
        EXPECT_FALSE(inkedWith(ink, grey, 8)) << row;
      }
    }
  }
}

TEST_F(HardwareSwitchRendering, TheHoverRingAppearsOnlyUnderThePointer) {
  auto b = hwswitch("OVERDRIVE", 96, 64, false, {{props::horizontalThreeWay, true}});
  const auto idle = render(*b);
  // Sets the hover state directly, so no real pointer is needed. The idle image must be rendered
  // before this.
  b->setState(juce::Button::buttonOver);
  const auto hovered = render(*b);
  HardwareSwitchState s;
  s.width = 96;
  s.height = 64;
  s.horizontalThreeWay = true;
  const auto ring = hardwareSwitchGeometry(s).hoverRing;
  const juce::Point<float> leftEdge{ring.getX(), ring.getCentreY()};
  // Compares the same pixel with and without hover, so the result does not depend on how bright
  // the surroundings are.
  EXPECT_GT(luminance(pixelAt(hovered, leftEdge)), luminance(pixelAt(idle, leftEdge)) + 10);
}

}  // namespace
}  // namespace corvane::ui
