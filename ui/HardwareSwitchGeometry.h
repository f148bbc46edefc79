#pragma once
// Everything a hardware switch draws, worked out from the button's size, states and properties: the
// two-position toggle, the horizontal OFF/SOFT/HARD lever and the vertical lever of two to six
// positions with its legend column. The painter only draws what this returns.
#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace corvane::ui {

/** What the drawing reads from the button (the look-and-feel fills it from the property set). */
struct HardwareSwitchState {
  float width = 0.0f, height = 0.0f;
  bool on = false;       // the toggle state
  bool pressed = false;  // the framework's down state: slot, lever, block and lamp sink 1 px
  bool verticalThreeWay = false, horizontalThreeWay = false, hideSwitchLabel = false;
  bool blueActive = false, redActive = false;
  std::optional<int> threeWayCount;  // absent: 3
  int threeWayPosition = 0;
  std::optional<juce::String> threeWayLegends;  // "TOP|…|BOTTOM"
};

enum class HardwareSwitchKind { toggle, horizontal, vertical };

/** The chrome bat lever from its pivot to its tip. */
struct SwitchLever {
  juce::Point<float> pivot, tip;
  float baseHalfWidth = 0.0f, tipHalfWidth = 0.0f;
  juce::Point<float> normal;                   // unit vector across the lever
  juce::Rectangle<float> chromeBox;            // where the chrome gradient runs
  bool chromeFlipped = false;                  // the bright band follows the lever's tilt
  std::optional<juce::Line<float>> highlight;  // a thin light line along the lever, where the kind has one
  juce::Colour highlightColour;
};

struct SwitchLegend {
  juce::String text;
  juce::Rectangle<int> area;
  juce::Colour colour;
};

struct HardwareSwitchGeometry {
  HardwareSwitchKind kind = HardwareSwitchKind::toggle;
  juce::Colour accent;
  int positions = 2;  // 2 for the toggle, 3 horizontal, 2–6 vertical
  int position = 0;   // clamped; the toggle's is 1 when on

  bool captionShown = true;
  juce::Rectangle<int> captionArea;
  juce::Colour captionColour;

  juce::Rectangle<float> slot;
  float slotCorner = 0.0f;

  SwitchLever lever;

  juce::Rectangle<float> block;  // the pivot block over the lever's base
  float blockCorner = 0.0f;
  bool blockSideLayers = false;  // the stacked side and inner outline of the toggle and horizontal kinds

  juce::Point<float> lampCentre;
  float lampDiameter = 0.0f;
  bool lampLit = false;
  bool lensGradient = true;                     // the vertical switch fills its lens plainly
  juce::Colour lensLight, lensDark;             // the plain fill is lensLight
  std::optional<juce::Rectangle<float>> glint;  // the toggle's alone
  juce::Colour glintColour;

  std::vector<SwitchLegend> legends;  // top row or left column first
  float legendFontHeight = 0.0f, legendKerning = 0.0f;
  bool legendsFitted = true;  // the toggle's legend is centred and shortened, not squeezed
  float legendSqueeze = 0.72f;

  juce::Rectangle<float> hoverRing;
  float hoverCorner = 0.0f;
};

[[nodiscard]] HardwareSwitchGeometry hardwareSwitchGeometry(const HardwareSwitchState& state);

/** The vertical switch's legends for `count` rows, top first: the "|"-separated list (empty pieces
    kept) when it has exactly `count` pieces, otherwise "HIGH", "LOW", "OFF" with empty rows below. */
[[nodiscard]] std::vector<juce::String> verticalSwitchLegends(const std::optional<juce::String>& list, int count);

/** The integer text area of a floating-point rectangle, each value rounded to the nearest integer. */
[[nodiscard]] juce::Rectangle<int> textArea(juce::Rectangle<float> r);

}  // namespace corvane::ui
