// Rotary knobs at 0, 0.5, 0.7 (green, no glow), 0.71 (orange with glow) and 1 in the four kinds:
// normal, hero, plain (body only) and "linearStatus" (blue to green, no glow, no 70 % mark); then the
// editor's knob size and the smallest slider.
#include "tools/ui_probe/GalleryExhibits.h"
#include "ui/ComponentProperties.h"

namespace corvane::probe {
namespace {

juce::Image drawRotaryKnobs() {
  constexpr int kSize = 96, kColumn = 120, kRow = 120;
  const double values[] = {0.0, 0.5, 0.7, 0.71, 1.0};
  auto page = exhibitPage(16 + kColumn * 5, 28 + kRow * 5, "Rotary knobs: normal, hero, plain, linearStatus");
  juce::Graphics g(page);
  ui::CorvaneLookAndFeel lookAndFeel;
  struct Kind {
    const char* name;
    const char* property;
  };
  const Kind kinds[] = {{"normal", nullptr},
                        {"hero", ui::props::hero},
                        {"plain", ui::props::plainKnob},
                        {"linear", ui::props::linearStatus}};
  int y = 28;
  for (const auto& kind : kinds) {
    int x = 12;
    for (const double value : values) {
      const auto label = juce::String(kind.name) + " " + juce::String(value);
      if (kind.property != nullptr)
        drawKnob(g, lookAndFeel, kSize, kSize, value, {{kind.property, true}}, x, y, label);
      else
        drawKnob(g, lookAndFeel, kSize, kSize, value, {}, x, y, label);
      x += kColumn;
    }
    y += kRow;
  }
  // The editor's knob slot leaves a 155 x 56 slider; the trim knobs are plain at 71 x 43.
  drawKnob(g, lookAndFeel, 155, 56, 0.35, {}, 12, y, "editor 155x56 0.35");
  drawKnob(g, lookAndFeel, 155, 56, 0.85, {}, 180, y, "editor 155x56 0.85");
  drawKnob(g, lookAndFeel, 71, 43, 0.5, {{ui::props::plainKnob, true}}, 350, y, "plain 71x43");
  drawKnob(g, lookAndFeel, 10, 10, 0.5, {}, 450, y + 20, "10x10 (R = 9)");
  return page;
}

const GalleryRegistrar registrar{{"rotary-knobs", drawRotaryKnobs}};

}  // namespace
}  // namespace corvane::probe
