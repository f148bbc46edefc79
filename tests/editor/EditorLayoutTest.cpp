#include "editor/EditorLayout.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/editor/LayoutReference.h"

namespace corvane::editor {
namespace {

using Child = EditorLayout::Child;
using Rect = juce::Rectangle<int>;

struct Size {
  int width;
  int height;
  bool isStandalone;
};

EditorLayout layoutAt(Size size, bool toneAir = false, bool spaceFx = false) {
  EditorLayout::Input input;
  input.width = size.width;
  input.height = size.height;
  input.isStandalone = size.isStandalone;
  input.toneAirOpen = toneAir;
  input.spaceFxOpen = spaceFx;
  return EditorLayout::compute(input);
}

// A child's or an area's rectangle by its member name; unset when the layout does not place it.
std::optional<Rect> rectangleNamed(const EditorLayout& layout, std::string_view name) {
  for (std::size_t i = 0; i < EditorLayout::kChildCount; ++i)
    if (EditorLayout::nameOf(static_cast<Child>(i)) == name) return layout.placements[i].bounds;
  for (const auto& [areaName, member] : EditorLayout::kAreaNames)
    if (areaName == name) return layout.areas.*member;
  ADD_FAILURE() << "no child or area named " << name;
  return std::nullopt;
}

using reference::Expected;

void expectAreas(const EditorLayout& layout, const std::vector<Expected>& table, const std::string& where) {
  for (const auto& row : table) {
    const auto actual = rectangleNamed(layout, row.name);
    ASSERT_TRUE(actual.has_value()) << where << ": " << row.name << " is not placed";
    EXPECT_EQ(*actual, row.area) << where << ": " << row.name << " is " << actual->toString() << ", expected "
                                 << row.area.toString();
  }
}

// The reference layouts, worked out by hand from the layout rules (tests/editor/LayoutReference.h).
TEST(EditorLayout, PlacesEveryChildOfTheReferenceWindows) {
  for (const auto& c : reference::cases()) {
    const auto where = std::to_string(c.width) + "x" + std::to_string(c.height) +
                       (c.isStandalone ? " standalone" : " plug-in") + (c.spaceFx ? " SPACE FX" : "");
    expectAreas(layoutAt({c.width, c.height, c.isStandalone}, false, c.spaceFx), c.table, where);
  }
}

TEST(EditorLayout, PlugInEditorLeavesTheTransportControlsAlone) {
  const auto layout = layoutAt({1024, 577, false});
  for (const Child child :
       {Child::rewindButton, Child::playButton, Child::seekSlider, Child::timeLabel, Child::fileLabel}) {
    EXPECT_FALSE(layout[child].bounds.has_value()) << EditorLayout::nameOf(child);
    EXPECT_FALSE(layout[child].visible.has_value()) << EditorLayout::nameOf(child);
  }
}

// Fractions of the main panel are multiplied in single precision and rounded halves-to-even: at a
// main-panel width of 1015 the title's offset 0.3 x 1015 is exactly 304.5 and goes to 304 (a
// round-half-up would give 305); at 1295 the float product is 388.50003 and goes to 389, where
// the same product in double precision is exactly 388.5 and would go to 388.
TEST(EditorLayout, ProportionalProductsRoundInSinglePrecisionHalvesToEven) {
  struct Case {
    int width;
    int titleX;
  };
  for (const auto& c : {Case{1031, 8 + 304}, Case{1311, 8 + 389}}) {
    const auto layout = layoutAt({c.width, 700, false});
    EXPECT_EQ(layout.areas.titleArea.getX(), c.titleX) << "width " << c.width;
  }
}

// Where the strips run out of room the rules switch to fixed sizes.
TEST(EditorLayout, NarrowWindowsFallBackToTheFixedSizes) {
  struct Case {
    Size size;
    const char* name;
    Rect area;
  };
  // The preset stepper needs a row of 121 pixels: the row left between the utility buttons is
  // W - 290 wide. The file label takes a quarter of the transport's free width from 388 pixels
  // on (W - 152), else 96, and never more than there is.
  const std::vector<Case> cases{
      {{411, 400, false}, "presetPrevButton", {103, 13, 26, 28}},
      {{411, 400, false}, "presetNextButton", {198, 13, 26, 28}},
      {{411, 400, false}, "presetCombo", {133, 13, 61, 28}},
      {{410, 400, false}, "presetPrevButton", {}},
      {{410, 400, false}, "presetNextButton", {}},
      {{410, 400, false}, "presetCombo", {}},
      {{540, 400, true}, "fileLabel", {423, 363, 97, 25}},
      {{539, 400, true}, "fileLabel", {423, 363, 96, 25}},
      {{200, 400, true}, "fileLabel", {132, 363, 48, 25}},
      {{200, 400, true}, "seekSlider", {132, 363, 0, 25}},
  };
  for (const auto& c : cases) {
    const auto where = std::to_string(c.size.width) + "x" + std::to_string(c.size.height);
    expectAreas(layoutAt(c.size), {{c.name, c.area}}, where);
  }
}

// Which knobs each page shows, and where: every knob of both pages gets its slot on every layout,
// so a page switch only flips visibility.
TEST(EditorLayout, PagesSwapTheKnobColumnsAndTheirButtons) {
  const Size size{900, 548, true};
  const auto closed = layoutAt(size);
  const auto slot = [&closed](Child child) { return *closed[child].bounds; };
  struct Case {
    bool toneAir;
    bool spaceFx;
  };
  for (const auto& c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    const auto layout = layoutAt(size, c.toneAir, c.spaceFx);
    const auto where =
        std::string("TONE/AIR ") + (c.toneAir ? "open" : "closed") + ", SPACE FX " + (c.spaceFx ? "open" : "closed");
    struct Row {
      Child child;
      bool visible;
      Child slotOf;
    };
    const std::vector<Row> rows{
        {Child::deEssKnob, !c.toneAir, Child::deEssKnob},         {Child::smoothKnob, !c.toneAir, Child::smoothKnob},
        {Child::aurelleKnob, !c.toneAir, Child::aurelleKnob},     {Child::lowShelfKnob, c.toneAir, Child::deEssKnob},
        {Child::highShelfKnob, c.toneAir, Child::smoothKnob},     {Child::airKnob, c.toneAir, Child::aurelleKnob},
        {Child::harmonicsKnob, !c.spaceFx, Child::harmonicsKnob}, {Child::glueKnob, !c.spaceFx, Child::glueKnob},
        {Child::dryWetKnob, !c.spaceFx, Child::dryWetKnob},       {Child::widthKnob, c.spaceFx, Child::harmonicsKnob},
        {Child::depthKnob, c.spaceFx, Child::glueKnob},
    };
    for (const auto& row : rows) {
      const auto& placement = layout[row.child];
      EXPECT_EQ(placement.visible, std::optional<bool>(row.visible))
          << where << ": " << EditorLayout::nameOf(row.child);
      EXPECT_EQ(placement.bounds, std::optional<Rect>(slot(row.slotOf)))
          << where << ": " << EditorLayout::nameOf(row.child);
    }
    EXPECT_EQ(layout[Child::widenerKnob].visible, std::optional<bool>(c.spaceFx)) << where;
    EXPECT_EQ(layout[Child::widenerKnob].bounds, std::optional<Rect>(Rect{})) << where;

    // IMAGER and AUTO-FIELD share the third right slot while SPACE FX is open; closed, they are
    // hidden and keep whatever area they had.
    for (const Child button : {Child::imagerButton, Child::spatialDetectButton}) {
      EXPECT_EQ(layout[button].visible, std::optional<bool>(c.spaceFx)) << where;
      EXPECT_EQ(layout[button].bounds.has_value(), c.spaceFx) << where;
      if (c.spaceFx) {
        EXPECT_TRUE(slot(Child::dryWetKnob).contains(*layout[button].bounds)) << where;
      }
    }

    // The de-esser's frequency buttons belong to the de-esser knob's page.
    for (const Child button : {Child::deEss4kButton, Child::deEss6kButton, Child::deEss8kButton}) {
      EXPECT_EQ(layout[button].visible, std::optional<bool>(!c.toneAir)) << where;
      EXPECT_EQ(layout[button].bounds.has_value(), !c.toneAir) << where;
    }
    EXPECT_EQ(layout[Child::pitchDisplay].visible, std::optional<bool>(true)) << where;
  }
}

TEST(EditorLayout, AMeterSwitchedOffGetsAnEmptyArea) {
  struct Case {
    bool showInput;
    bool showOutput;
  };
  for (const auto& c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
    EditorLayout::Input input;
    input.width = 1024;
    input.height = 623;
    input.isStandalone = true;
    input.showInputMeter = c.showInput;
    input.showOutputMeter = c.showOutput;
    const auto layout = EditorLayout::compute(input);
    EXPECT_EQ(layout[Child::inputMeter].bounds, std::optional<Rect>(c.showInput ? Rect{92, 101, 65, 199} : Rect{}));
    EXPECT_EQ(layout[Child::outputMeter].bounds, std::optional<Rect>(c.showOutput ? Rect{868, 101, 65, 199} : Rect{}));
    // The layout never decides a meter's visibility: the settings panel does.
    EXPECT_FALSE(layout[Child::inputMeter].visible.has_value());
    EXPECT_FALSE(layout[Child::outputMeter].visible.has_value());
  }
}

TEST(EditorLayout, KnobsThatDoNotExistAreSkipped) {
  EditorLayout::Input input;
  input.width = 1024;
  input.height = 623;
  input.isStandalone = true;
  for (const Child knob : EditorLayout::kFactoryKnobs) input.missingKnobs.insert(knob);
  const auto layout = EditorLayout::compute(input);
  for (const Child knob : EditorLayout::kFactoryKnobs) {
    EXPECT_FALSE(layout[knob].bounds.has_value()) << EditorLayout::nameOf(knob);
    EXPECT_FALSE(layout[knob].visible.has_value()) << EditorLayout::nameOf(knob);
  }
  // Without the de-esser knob its frequency buttons are hidden and not placed.
  for (const Child button : {Child::deEss4kButton, Child::deEss6kButton, Child::deEss8kButton}) {
    EXPECT_EQ(layout[button].visible, std::optional<bool>(false));
    EXPECT_FALSE(layout[button].bounds.has_value());
  }
  // Without the ceiling knob the protect switch takes the whole protection well, inset (12, 9).
  EXPECT_EQ(layout[Child::outputProtectButton].bounds, std::optional<Rect>(Rect{686, 394, 219, 62}));
  // The pre-mix switch does not move without the energy knob, and the knobs built directly still
  // get their areas.
  EXPECT_EQ(layout[Child::premixButton].bounds, std::optional<Rect>(Rect{591, 408, 68, 51}));
  EXPECT_EQ(layout[Child::inputTrimKnob].bounds, std::optional<Rect>(Rect{176, 315, 73, 56}));
  EXPECT_EQ(layout[Child::outputGainKnob].bounds, std::optional<Rect>(Rect{775, 315, 73, 56}));
}

TEST(EditorLayout, DegenerateSizesGiveNoNegativeWidthOrHeight) {
  for (const bool standalone : {false, true}) {
    for (const int width : {-40, 0, 1, 7, 16, 17, 30, 60, 120, 200, 290, 411, 571, 572, 900}) {
      for (const int height : {-40, 0, 1, 15, 16, 30, 60, 100, 150, 300, 553, 554, 623}) {
        EditorLayout::Input input;
        input.width = width;
        input.height = height;
        input.isStandalone = standalone;
        input.spaceFxOpen = (width / 30) % 2 == 0;
        const auto layout = EditorLayout::compute(input);
        const auto where = std::to_string(width) + "x" + std::to_string(height);
        for (std::size_t i = 0; i < EditorLayout::kChildCount; ++i) {
          if (const auto& bounds = layout.placements[i].bounds) {
            EXPECT_GE(bounds->getWidth(), 0) << where << " " << EditorLayout::nameOf(static_cast<Child>(i));
            EXPECT_GE(bounds->getHeight(), 0) << where << " " << EditorLayout::nameOf(static_cast<Child>(i));
          }
        }
        for (const auto& [name, member] : EditorLayout::kAreaNames) {
          EXPECT_GE((layout.areas.*member).getWidth(), 0) << where << " " << name;
          EXPECT_GE((layout.areas.*member).getHeight(), 0) << where << " " << name;
        }
      }
    }
  }
  // An editor of no size has a settings panel of no size in its middle, not a negative one.
  const auto empty = layoutAt({0, 0, true});
  EXPECT_EQ(empty[Child::settingsPanel].bounds, std::optional<Rect>(Rect{}));
  EXPECT_EQ(empty.areas.mainArea.getWidth(), 0);
}

// The view places its own mode toggle when it is resized; the editor's placement of the toggle
// must be applied after it, and both analyser buttons come to the front afterwards.
TEST(EditorLayout, TheAnalyserIsPlacedBeforeItsToggleWhichEndsInFront) {
  EXPECT_LT(static_cast<int>(Child::spectrumView), static_cast<int>(Child::modeToggle));
  EXPECT_EQ(EditorLayout::kBroughtToFront[0], Child::modeToggle);
  EXPECT_EQ(EditorLayout::kBroughtToFront[1], Child::analyzerDetectButton);
}

TEST(EditorLayout, EveryChildAndAreaHasItsOwnName) {
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < EditorLayout::kChildCount; ++i) {
    const auto name = EditorLayout::nameOf(static_cast<Child>(i));
    EXPECT_FALSE(name.empty()) << i;
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  for (const auto& [name, member] : EditorLayout::kAreaNames) EXPECT_TRUE(names.insert(name).second) << name;
  EXPECT_EQ(EditorLayout::nameOf(Child::settingsButton), "settingsButton");
  EXPECT_EQ(EditorLayout::nameOf(Child::liveOverlay), "liveOverlay");
}

}  // namespace
}  // namespace corvane::editor
