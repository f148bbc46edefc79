// Vertical levers: two to six positions at each end and in between, the CLASSIC switch with its four
// legends at every position, M/S DEPTH with the default legends, a legend list of the wrong length
// (HIGH, LOW, OFF and an empty row), counts 1 and 9 (drawn as 2 and 6), at the control strip's
// 62 x 39 and at a taller size.
#include "tools/ui_probe/GalleryExhibits.h"
#include "ui/ComponentProperties.h"

namespace corvane::probe {
namespace {

// Describes one lever exhibit; the table further down lists them in rows, and each entry becomes a
// temporary button that is configured through properties, drawn and discarded. The whole table is
// drawn twice, first at the small size and then at the tall one, with the vertical position
// running on between the passes. Counts, positions and legends are handed over unchecked, so
// out-of-range entries exercise the look-and-feel's own handling.
struct Lever {
  juce::String caption;
  int count, position;
  const char* legends;  // null: no property
  juce::String label;
  // Last and defaulted, so that only the pressed and hovered entries need to name a state.
  juce::Button::ButtonState state = juce::Button::buttonNormal;
};

void drawLever(juce::Graphics& g, ui::CorvaneLookAndFeel& lookAndFeel, const Lever& lever, int width, int height, int x,
               int y) {
  juce::TextButton button(lever.caption);
  button.setLookAndFeel(&lookAndFeel);
  button.setSize(width, height);
  auto& p = button.getProperties();
  p.set(ui::props::hwswitch, true);
  p.set(ui::props::verticalThreeWay, true);
  p.set(ui::props::threeWayCount, lever.count);
  p.set(ui::props::threeWayPosition, lever.position);
  // With a null list the property is left unset, which is what brings up the default legends; an
  // empty string would still set it.
  if (lever.legends != nullptr) p.set(ui::props::threeWayLegends, juce::String(lever.legends));
  // Any position but 0 counts as on. No listener needs to hear of it, so no notification is sent.
  button.setToggleState(lever.position != 0, juce::dontSendNotification);
  button.setState(lever.state);
  exhibit(g, button, x, y, lever.label);
  // The look-and-feel belongs to the caller, so the button drops its reference before it goes out
  // of scope.
  button.setLookAndFeel(nullptr);
}

juce::Image drawVerticalLevers() {
  // One legend per position, separated by bars: four here for a count of 4. The "BAD" entry gives
  // three for four rows on purpose.
  const char* classic = "C2 HI|C2 LO|C1|OFF";
  const std::vector<std::vector<Lever>> rows = {{{"CLASSIC", 4, 0, classic, "CLASSIC 0"},
                                                 {"CLASSIC", 4, 1, classic, "CLASSIC 1"},
                                                 {"CLASSIC", 4, 2, classic, "CLASSIC 2"},
                                                 {"CLASSIC", 4, 3, classic, "CLASSIC 3"},
                                                 {"M/S DEPTH", 3, 0, nullptr, "M/S 0"},
                                                 {"M/S DEPTH", 3, 1, nullptr, "M/S 1"},
                                                 {"M/S DEPTH", 3, 2, nullptr, "M/S 2"}},
                                                {{"TWO", 2, 0, "ON|OFF", "2 pos, at 0"},
                                                 {"TWO", 2, 1, "ON|OFF", "2 pos, at 1"},
                                                 {"FIVE", 5, 2, "5|4|3|2|1", "5 pos, at 2"},
                                                 {"SIX", 6, 5, "6|5|4|3|2|1", "6 pos, at 5"},
                                                 {"BAD", 4, 3, "A|B|C", "3 legends/4 rows"},
                                                 {"COUNT 1", 1, 1, nullptr, "count 1 -> 2"},
                                                 {"COUNT 9", 9, 9, nullptr, "count 9 -> 6"}},
                                                {{"CLASSIC", 4, 2, classic, "2 pressed", juce::Button::buttonDown},
                                                 {"CLASSIC", 4, 2, classic, "2 hovered", juce::Button::buttonOver}}};
  constexpr int kColumn = 96;
  // Seven columns fit the longest rows; the third row has just two levers.
  auto page = exhibitPage(16 + kColumn * 7, 30 + 3 * 62 + 3 * 110, "Vertical levers: 62x39 (editor) and 80x90");
  juce::Graphics g(page);
  ui::CorvaneLookAndFeel lookAndFeel;
  int y = 28;
  for (const auto& [width, height] : {std::pair{62, 39}, std::pair{80, 90}}) {
    for (const auto& row : rows) {
      int x = 12;
      for (const auto& lever : row) {
        drawLever(g, lookAndFeel, lever, width, height, x, y);
        x += kColumn;
      }
      // A step is 61 px at the small size and 112 px at the tall one. The last row therefore
      // starts at 28 + 3 * 61 + 2 * 112 = 435 and its levers end at 525.
      y += height + 22;
    }
  }
  return page;
}

const GalleryRegistrar registrar{{"switch-vertical", drawVerticalLevers}};

}  // namespace
}  // namespace corvane::probe
