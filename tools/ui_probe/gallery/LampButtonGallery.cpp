// Lamp buttons at the editor's sizes (CAPTURE, the page switches, DETECT, the analyser's SPAN toggle, a de-esser
// frequency key) in every state: off, on, pressed, hovered, red off and on, and the caption-less
// "reticleKey" button.
#include "tools/ui_probe/GalleryExhibits.h"
#include "ui/ComponentProperties.h"

namespace corvane::probe {
namespace {

juce::Image drawLampButtons() {
  const std::vector<ExhibitSize> sizes = {
      {"CAPTURE", 134, 47}, {"TONE / AIR", 54, 44}, {"SPACE FX \xe2\x96\xbe", 58, 44},
      {"DETECT", 58, 16},   {"SPAN", 46, 16},       {"6K", 34, 12}};
  const std::vector<ExhibitState> states = {
      {"off", false, juce::Button::buttonNormal},         {"on", true, juce::Button::buttonNormal},
      {"pressed (off)", false, juce::Button::buttonDown}, {"hovered", false, juce::Button::buttonOver},
      {"red off", false, juce::Button::buttonNormal},     {"red on", true, juce::Button::buttonNormal},
      {"reticleKey on", true, juce::Button::buttonNormal}};
  constexpr size_t kRedFrom = 4, kReticle = 6;
  constexpr int kColumn = 150, kRow = 76;
  auto page = exhibitPage(16 + kColumn * 7, 28 + kRow * 6, "Lamp buttons: off, on, pressed, hovered, red, reticleKey");
  juce::Graphics g(page);
  ui::CorvaneLookAndFeel lookAndFeel;
  drawButtonGrid(
      g, lookAndFeel, sizes, states, kColumn, kRow,
      [](size_t, size_t column) {
        return Properties{{ui::props::redActive, column >= kRedFrom && column < kReticle},
                          {ui::props::reticleKey, column == kReticle}};
      },
      [](size_t) { return juce::String(); });
  return page;
}

const GalleryRegistrar registrar{{"lamp-buttons", drawLampButtons}};

}  // namespace
}  // namespace corvane::probe
