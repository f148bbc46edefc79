// The horizontal OFF / SOFT / HARD lever at the control strip's size and a larger one: positions 0,
// 1, 2 and an out-of-range 7 (drawn as HARD), pressed and hovered.
#include "tools/ui_probe/GalleryExhibits.h"
#include "ui/ComponentProperties.h"

namespace corvane::probe {
namespace {

// Draws one row of levers per size, with the same six position and mouse-state combinations in
// both rows. Each lever is an ordinary button that becomes a horizontal three-way lever through
// its properties, so the look-and-feel does the drawing.
juce::Image drawHorizontalLevers() {
  struct Exhibit {
    const char* name;
    int position;
    juce::Button::ButtonState state;
  };
  const Exhibit exhibits[] = {
      {"position 0", 0, juce::Button::buttonNormal}, {"position 1", 1, juce::Button::buttonNormal},
      {"position 2", 2, juce::Button::buttonNormal}, {"position 7", 7, juce::Button::buttonNormal},
      {"1 pressed", 1, juce::Button::buttonDown},    {"2 hovered", 2, juce::Button::buttonOver}};
  constexpr int kColumn = 110;
  auto page = exhibitPage(16 + kColumn * 6, 210, "Horizontal levers (OVERDRIVE): 62x39 and 96x64");
  juce::Graphics g(page);
  ui::CorvaneLookAndFeel lookAndFeel;
  int y = 28;
  for (const auto& [width, height] : {std::pair{62, 39}, std::pair{96, 64}}) {
    int x = 12;
    for (const auto& e : exhibits) {
      // The position goes in unclamped, so 7 reaches the drawing code as it is. The on flag is
      // separate and is set for every position but 0.
      drawButton(g, lookAndFeel,
                 {"OVERDRIVE",
                  width,
                  height,
                  e.position != 0,
                  e.state,
                  {{ui::props::hwswitch, true},
                   {ui::props::horizontalThreeWay, true},
                   {ui::props::threeWayPosition, e.position}}},
                 x, y, e.name);
      x += kColumn;
    }
    // The second row starts at 28 + 39 + 34 = 101 and ends at 165, inside the 210 px page.
    y += height + 34;
  }
  return page;
}

const GalleryRegistrar registrar{{"switch-horizontal", drawHorizontalLevers}};

}  // namespace
}  // namespace corvane::probe
