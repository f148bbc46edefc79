// The interface font at the sizes the painters use, bold and plain, with the symbols the editor's
// captions need: a quick look tells whether the machine's typeface has every glyph.
#include "tools/ui_probe/Gallery.h"
#include "ui/UiFont.h"

namespace corvane::probe {
namespace {

juce::Image drawFonts() {
  juce::Image image(juce::Image::ARGB, 520, 200, true);
  juce::Graphics g(image);
  g.fillAll(juce::Colour(0xff20251c));
  const auto symbols =
      juce::String(juce::CharPointer_UTF8("\xe2\x9a\x99 \xe2\x97\x80 \xe2\x96\xb6 \xe2\x86\x90 "
                                          "\xe2\x86\x92 \xe2\x89\x8b \xe2\x96\xbe \xe2\x80\x94"));
  int y = 8;
  for (const float height : {8.4f, 9.2f, 12.0f, 12.5f, 16.0f}) {
    for (const bool bold : {false, true}) {
      g.setColour(juce::Colour(0xfff3f2e9));
      g.setFont(ui::uiFont(height, bold));
      g.drawText(juce::String(height, 1) + (bold ? " bold  " : " plain  ") + "CAPTURE AS 0123 " + symbols, 8, y, 504,
                 static_cast<int>(height) + 4, juce::Justification::centredLeft, false);
      y += static_cast<int>(height) + 6;
    }
  }
  return image;
}

const GalleryRegistrar registrar{{"font", drawFonts}};

}  // namespace
}  // namespace corvane::probe
