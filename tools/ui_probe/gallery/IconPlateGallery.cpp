// The top bar's icon plates at the editor's sizes, glyph captions and the smaller "TIP" word, off,
// on, hovered and pressed; and a button that is also marked as a hardware switch (the plate wins).
#include "tools/ui_probe/GalleryExhibits.h"
#include "ui/ComponentProperties.h"

namespace corvane::probe {
namespace {

juce::Image drawIconPlates() {
  struct Plate {
    juce::String text;
    int width;
  };
  const Plate plates[] = {{utf8("\xe2\x9a\x99"), 28}, {utf8("\xe2\x86\x90"), 27}, {utf8("\xe2\x86\x92"), 27},
                          {utf8("\xe2\x97\x80"), 26}, {utf8("\xe2\x96\xb6"), 26}, {"TIP", 34}};
  const ExhibitState states[] = {{"off", false, juce::Button::buttonNormal},
                                 {"on", true, juce::Button::buttonNormal},
                                 {"hovered", false, juce::Button::buttonOver},
                                 {"pressed", false, juce::Button::buttonDown}};
  constexpr int kColumn = 70, kRow = 52;
  auto page = exhibitPage(16 + kColumn * 7, 28 + kRow * 4, "Icon plates: off, on, hovered, pressed");
  juce::Graphics g(page);
  ui::CorvaneLookAndFeel lookAndFeel;
  int y = 28;
  for (const auto& s : states) {
    int x = 12;
    for (const auto& plate : plates) {
      drawButton(g, lookAndFeel, {plate.text, plate.width, 28, s.on, s.state, {{ui::props::utilityIcon, true}}}, x, y,
                 s.name);
      x += kColumn;
    }
    if (s.state == juce::Button::buttonNormal && !s.on)
      drawButton(g, lookAndFeel,
                 {"TIP", 34, 28, false, s.state, {{ui::props::utilityIcon, true}, {ui::props::hwswitch, true}}}, x, y,
                 "+hwswitch");
    y += kRow;
  }
  return page;
}

const GalleryRegistrar registrar{{"icon-plates", drawIconPlates}};

}  // namespace
}  // namespace corvane::probe
