// The three accents side by side: green (default), red ("redActive") and blue ("blueActive", which
// wins over red) on a lit toggle, horizontal and vertical lever; and the lamp buttons' green and red.
#include "tools/ui_probe/GalleryExhibits.h"
#include "ui/ComponentProperties.h"

namespace corvane::probe {
namespace {

// Draws a grid with one row per accent and one column per kind of button, all lit and in the
// normal state, so that a row differs from the next in its accent flags alone. The flags reach the
// drawing code as component properties, and one look-and-feel serves the whole page.
juce::Image drawAccents() {
  struct Accent {
    const char* name;
    bool red, blue;
  };
  // The last row sets both flags on purpose, to show which accent is drawn when they meet.
  const Accent accents[] = {{"green", false, false}, {"red", true, false}, {"blue (and red)", true, true}};
  constexpr int kColumn = 120, kRow = 110;
  // Room for four columns and three rows, 496 x 358 pixels. Another accent or column needs a
  // larger page here.
  auto page = exhibitPage(16 + kColumn * 4, 28 + kRow * 3, "Accents: green, red, blue");
  juce::Graphics g(page);
  ui::CorvaneLookAndFeel lookAndFeel;
  int y = 28;
  for (const auto& a : accents) {
    const auto name = juce::String(a.name);
    drawButton(g, lookAndFeel,
               {"PRE-MIX",
                68,
                64,
                true,
                juce::Button::buttonNormal,
                {{ui::props::hwswitch, true}, {ui::props::redActive, a.red}, {ui::props::blueActive, a.blue}}},
               12, y, name + " toggle");
    drawButton(g, lookAndFeel,
               {"OVERDRIVE",
                96,
                64,
                true,
                juce::Button::buttonNormal,
                {{ui::props::hwswitch, true},
                 {ui::props::horizontalThreeWay, true},
                 {ui::props::threeWayPosition, 2},
                 {ui::props::redActive, a.red},
                 {ui::props::blueActive, a.blue}}},
               12 + kColumn, y, name + " lever");
    // The legends are separated by bars and number four, matching the position count given above
    // them.
    drawButton(g, lookAndFeel,
               {"CLASSIC",
                80,
                80,
                true,
                juce::Button::buttonNormal,
                {{ui::props::hwswitch, true},
                 {ui::props::verticalThreeWay, true},
                 {ui::props::threeWayCount, 4},
                 {ui::props::threeWayPosition, 2},
                 {ui::props::threeWayLegends, "C2 HI|C2 LO|C1|OFF"},
                 {ui::props::redActive, a.red},
                 {ui::props::blueActive, a.blue}}},
               12 + 2 * kColumn, y, name + " vertical");
    // The blue row has no lamp button, so its fourth cell stays empty.
    if (!a.blue)
      drawButton(g, lookAndFeel,
                 {"CAPTURE", 100, 40, true, juce::Button::buttonNormal, {{ui::props::redActive, a.red}}},
                 12 + 3 * kColumn, y, name + " lamp button");
    // Rows start at 28, 138 and 248. The tallest button is 80 high, which leaves 30 pixels before
    // the next row.
    y += kRow;
  }
  return page;
}

const GalleryRegistrar registrar{{"accents", drawAccents}};

}  // namespace
}  // namespace corvane::probe
