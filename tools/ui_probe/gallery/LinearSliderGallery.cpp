// Linear sliders: vertical faders and horizontal tracks at the bottom, middle and top of their range,
// and the bar style, which is drawn like the horizontal one.
#include "tools/ui_probe/GalleryExhibits.h"

namespace corvane::probe {
namespace {

juce::Image drawLinearSliders() {
  auto page = exhibitPage(640, 360, "Linear sliders: vertical and horizontal at 0, 0.5, 1; bar style at 0.3");
  juce::Graphics g(page);
  ui::CorvaneLookAndFeel lookAndFeel;
  int x = 12;
  for (const double value : {0.0, 0.5, 1.0}) {
    drawSlider(g, lookAndFeel, juce::Slider::LinearVertical, 40, 160, value, {}, x, 30,
               "vertical " + juce::String(value));
    x += 90;
  }
  int y = 30;
  for (const double value : {0.0, 0.5, 1.0}) {
    drawSlider(g, lookAndFeel, juce::Slider::LinearHorizontal, 300, 24, value, {}, 300, y,
               "horizontal " + juce::String(value));
    y += 50;
  }
  drawSlider(g, lookAndFeel, juce::Slider::LinearHorizontal, 474, 30, 0.62, {}, 12, 230, "horizontal 474x30 at 0.62");
  drawSlider(g, lookAndFeel, juce::Slider::LinearBar, 300, 24, 0.3, {}, 12, 290, "bar style 0.3");
  return page;
}

const GalleryRegistrar registrar{{"linear-sliders", drawLinearSliders}};

}  // namespace
}  // namespace corvane::probe
