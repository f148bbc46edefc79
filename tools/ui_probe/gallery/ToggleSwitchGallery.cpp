// Two-position hardware toggles: without a caption at the pre-mix and output-protect sizes, with a
// caption at a roomy size and at the top bar's and SPACE FX page's sizes; off, on, pressed, hovered.
#include "tools/ui_probe/GalleryExhibits.h"
#include "ui/ComponentProperties.h"

namespace corvane::probe {
namespace {

juce::Image drawToggleSwitches() {
  struct State {
    const char* name;
    bool on;
    juce::Button::ButtonState state;
  };
  const State states[] = {{"off", false, juce::Button::buttonNormal},
                          {"on", true, juce::Button::buttonNormal},
                          {"pressed on", true, juce::Button::buttonDown},
                          {"hovered off", false, juce::Button::buttonOver}};
  struct Size {
    const char* text;
    int width, height;
    bool hideLabel, red;
  };
  const Size sizes[] = {{"PRE-MIX", 68, 51, true, false},
                        {"OUTPUT PROTECT", 68, 55, true, false},
                        {"IMAGER", 62, 64, false, false},
                        {"A|B", 46, 28, false, true},
                        {"AUTO-FIELD", 142, 23, false, false}};
  constexpr int kColumn = 170, kRow = 92;
  auto page = exhibitPage(16 + kColumn * 4, 28 + kRow * 5, "Toggles: without and with a caption");
  juce::Graphics g(page);
  ui::CorvaneLookAndFeel lookAndFeel;
  int y = 28;
  for (const auto& size : sizes) {
    int x = 12;
    for (const auto& s : states) {
      drawButton(g, lookAndFeel,
                 {size.text,
                  size.width,
                  size.height,
                  s.on,
                  s.state,
                  {{ui::props::hwswitch, true},
                   {ui::props::hideSwitchLabel, size.hideLabel},
                   {ui::props::redActive, size.red}}},
                 x, y,
                 juce::String(s.name) + " " + juce::String(size.width) + "x" + juce::String(size.height) +
                     (size.hideLabel ? " no caption" : ""));
      x += kColumn;
    }
    y += kRow;
  }
  return page;
}

const GalleryRegistrar registrar{{"switch-toggles", drawToggleSwitches}};

}  // namespace
}  // namespace corvane::probe
