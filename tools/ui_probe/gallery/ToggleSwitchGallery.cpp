// Two-position hardware toggles: without a caption at the pre-mix and output-protect sizes, with a
// caption at a roomy size and at the top bar's and SPACE FX page's sizes; off, on, pressed, hovered.
#include "tools/ui_probe/GalleryExhibits.h"
#include "ui/ComponentProperties.h"

namespace corvane::probe {
namespace {

juce::Image drawToggleSwitches() {
  const std::vector<ExhibitState> states = {{"off", false, juce::Button::buttonNormal},
                                            {"on", true, juce::Button::buttonNormal},
                                            {"pressed on", true, juce::Button::buttonDown},
                                            {"hovered off", false, juce::Button::buttonOver}};
  // The pre-mix and output-protect switches hide their caption; A|B is the red compare switch.
  const std::vector<ExhibitSize> sizes = {
      {"PRE-MIX", 68, 51}, {"OUTPUT PROTECT", 68, 55}, {"IMAGER", 62, 64}, {"A|B", 46, 28}, {"AUTO-FIELD", 142, 23}};
  const auto hidesCaption = [](size_t row) { return row < 2; };
  constexpr int kColumn = 170, kRow = 92;
  auto page = exhibitPage(16 + kColumn * 4, 28 + kRow * 5, "Toggles: without and with a caption");
  juce::Graphics g(page);
  ui::CorvaneLookAndFeel lookAndFeel;
  drawButtonGrid(
      g, lookAndFeel, sizes, states, kColumn, kRow,
      [&](size_t row, size_t) {
        return Properties{{ui::props::hwswitch, true},
                          {ui::props::hideSwitchLabel, hidesCaption(row)},
                          {ui::props::redActive, row == 3}};
      },
      [&](size_t row) { return juce::String(hidesCaption(row) ? " no caption" : ""); });
  return page;
}

const GalleryRegistrar registrar{{"switch-toggles", drawToggleSwitches}};

}  // namespace
}  // namespace corvane::probe
