// Lamp buttons at the editor's sizes (CAPTURE, DETECT, the analyser's SPAN toggle, a de-esser
// frequency key) in every state: off, on, pressed, hovered, red off and on, and the caption-less
// "reticleKey" button.
#include "tools/ui_probe/GalleryExhibits.h"
#include "ui/ComponentProperties.h"

namespace corvane::probe {
namespace {

juce::Image drawLampButtons() {
  struct Size {
    const char* text;
    int width, height;
  };
  const Size sizes[] = {
      {"CAPTURE", 134, 47}, {"TONE / AIR", 54, 44}, {"DETECT", 58, 16}, {"SPAN", 46, 16}, {"6K", 34, 12}};
  struct State {
    const char* name;
    bool on;
    juce::Button::ButtonState state;
    bool red, reticle;
  };
  const State states[] = {{"off", false, juce::Button::buttonNormal, false, false},
                          {"on", true, juce::Button::buttonNormal, false, false},
                          {"pressed (off)", false, juce::Button::buttonDown, false, false},
                          {"hovered", false, juce::Button::buttonOver, false, false},
                          {"red off", false, juce::Button::buttonNormal, true, false},
                          {"red on", true, juce::Button::buttonNormal, true, false},
                          {"reticleKey on", true, juce::Button::buttonNormal, false, true}};
  constexpr int kColumn = 150, kRow = 76;
  auto page = exhibitPage(16 + kColumn * 7, 28 + kRow * 5, "Lamp buttons: off, on, pressed, hovered, red, reticleKey");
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
                  {{ui::props::redActive, s.red}, {ui::props::reticleKey, s.reticle}}},
                 x, y, juce::String(s.name) + " " + juce::String(size.width) + "x" + juce::String(size.height));
      x += kColumn;
    }
    y += kRow;
  }
  return page;
}

const GalleryRegistrar registrar{{"lamp-buttons", drawLampButtons}};

}  // namespace
}  // namespace corvane::probe
